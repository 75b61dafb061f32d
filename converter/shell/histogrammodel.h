#pragma once
#include <QObject>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "characterisation.h"
#include "characterisationcsv.h"

// What a run has written into the workbook, as the histogram view shows it:
// one block per sheet row in the order written, and the code statistics. It
// announces every change; the views that show it subscribe.
class HistogramModel : public QObject {
    Q_OBJECT
public:
    using Counts = ChannelHistograms;
    using Shares = ChannelShares;

    struct Block {
        int32_t row;
        double delay;
        Counts counts;
        bool finished;
    };

    void Clear();
    // A block's row as written again: its row replaces the one before.
    void SetBlock(int32_t row, double delay, const Counts& counts, bool finished);
    void RemoveBlock(int32_t row);
    void SetStatistics(const Shares& shares);

    const std::vector<Block>& Blocks() const { return m_blocks; }
    const Shares& Statistics() const { return m_shares; }
    uint32_t MaxCount(int channel) const;
    // A channel's converter figures from the finished blocks; both channels'.
    characterisation::Figures FiguresOf(int channel) const;
    std::array<characterisation::Figures, 2> Figures() const { return {FiguresOf(0), FiguresOf(1)}; }
    double MaxShare(int channel) const;

    // Where the run came from and how it was converted, for what is saved of it.
    void SetProvenance(characterisation::Provenance about) { m_provenance = std::move(about); }
    const characterisation::Provenance& Provenance() const { return m_provenance; }

    // Runs refresh at every change while view is on show.
    void Follow(QWidget* view, const std::function<void()>& refresh) const;

signals:
    void Changed();

private:
    characterisation::Provenance m_provenance;
    std::vector<Block> m_blocks;
    Shares m_shares{};
};

