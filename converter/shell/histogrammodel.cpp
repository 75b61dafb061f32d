#include "histogrammodel.h"

#include <algorithm>

#include "codetables.h"

void HistogramModel::Follow(QWidget* view, const std::function<void()>& refresh) const
{
    connect(this, &HistogramModel::Changed, view, [view, refresh] {
        if (view->isVisible())
            refresh();
    });
}

void HistogramModel::Clear()
{
    m_blocks.clear();
    m_shares = {};
    emit Changed();
}

void HistogramModel::SetStatistics(const Shares& shares)
{
    m_shares = shares;
    emit Changed();
}

void HistogramModel::SetBlock(int32_t row, double delay, const Counts& counts, bool finished)
{
    const auto at = std::find_if(m_blocks.begin(), m_blocks.end(), [row](const Block& b) { return b.row == row; });
    if (at == m_blocks.end())
        m_blocks.push_back({row, delay, counts, finished});
    else
        *at = {row, delay, counts, finished};
    emit Changed();
}

void HistogramModel::RemoveBlock(int32_t row)
{
    const auto at = std::find_if(m_blocks.begin(), m_blocks.end(), [row](const Block& b) { return b.row == row; });
    if (at == m_blocks.end())
        return;
    m_blocks.erase(at);
    emit Changed();
}

uint32_t HistogramModel::MaxCount(int channel) const
{
    uint32_t most = 0;
    for (const Block& b : m_blocks)
        most = std::max(most, *std::max_element(b.counts[channel].begin(), b.counts[channel].end()));
    return most;
}

double HistogramModel::MaxShare(int channel) const
{
    return *std::max_element(m_shares[channel].begin(), m_shares[channel].end());
}

characterisation::Figures HistogramModel::FiguresOf(int channel) const
{
    std::vector<characterisation::Step> steps;
    for (const Block& b : m_blocks)
        if (b.finished)
            characterisation::AddBlock(steps, b.delay, b.counts[static_cast<size_t>(channel)]);
    return characterisation::Characterise(steps);
}

