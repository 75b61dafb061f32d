#include "heatmapview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 12, kLabels = 64, kScale = 16, kBarsHeight = 90, kLegend = 24;

// Dark for few counts, bright for many, readable in print as in colour.
QColor HeatColour(double t)
{
    static const QColor stops[] = {QColor(20, 14, 60), QColor(59, 82, 139), QColor(33, 145, 140), QColor(94, 201, 98),
                                   QColor(253, 231, 37)};
    t = std::clamp(t, 0.0, 1.0) * 4;
    const int i = std::min(static_cast<int>(t), 3);
    const double f = t - i;
    const QColor &a = stops[i], &b = stops[i + 1];
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f);
}

} // namespace

HeatMapView::HeatMapView(const HistogramModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setMouseTracking(true);
}

QRect HeatMapView::HeatMap(int channel) const
{
    const int width = (this->width() - 3 * kMargin) / 2;
    const int left = kMargin + channel * (width + kMargin) + kLabels;
    const int top = kMargin + 18;
    const int bottom = height() - kLegend - kBarsHeight - 2 * kMargin;
    return QRect(left, top, width - kLabels - kScale - 8, std::max(bottom - top, 10));
}

QRect HeatMapView::Bars(int channel) const
{
    const QRect map = HeatMap(channel);
    return QRect(map.left(), map.bottom() + kMargin + 14, map.width(), kBarsHeight - 14);
}

HeatMapView::Cell HeatMapView::CellAt(QPoint at) const
{
    const auto& blocks = m_model.Blocks();
    for (int channel = 0; channel < 2; ++channel) {
        const QRect map = HeatMap(channel);
        if (!map.contains(at) || blocks.empty())
            continue;
        const int bin = (at.x() - map.left()) * 64 / map.width();
        const int block = (at.y() - map.top()) * static_cast<int>(blocks.size()) / map.height();
        return {channel, std::min(block, static_cast<int>(blocks.size()) - 1), std::min(bin, 63)};
    }
    return {};
}

void HeatMapView::PaintChannel(QPainter& painter, int channel) const
{
    const auto& blocks = m_model.Blocks();
    const QRect map = HeatMap(channel);
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(map.left() - kLabels, kMargin, map.width() + kLabels, 16), Qt::AlignLeft,
                     QString("Channel %1 (sheet %2): blocks by delay, code bins 0-63").arg(channel).arg(channel + 1));
    painter.fillRect(map, HeatColour(0));
    const double most = std::max<uint32_t>(m_model.MaxCount(channel), 1);
    const int rows = static_cast<int>(blocks.size());
    // Every row's delay where rows are tall enough for a label, else every few rows'.
    const int labelEvery = std::max(1, (12 * rows + map.height() - 1) / map.height());
    for (int r = 0; r < rows; ++r) {
        const int y0 = map.top() + r * map.height() / rows, y1 = map.top() + (r + 1) * map.height() / rows;
        for (int bin = 0; bin < 64; ++bin) {
            const uint32_t n = blocks[static_cast<size_t>(r)].counts[static_cast<size_t>(channel)][static_cast<size_t>(bin)];
            if (n == 0)
                continue;
            const int x0 = map.left() + bin * map.width() / 64, x1 = map.left() + (bin + 1) * map.width() / 64;
            painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), HeatColour(n / most));
        }
        // Labels where they fit; the unfinished block is marked.
        if (r % labelEvery == 0) {
            const auto& b = blocks[static_cast<size_t>(r)];
            const QString label = QString::number(b.delay, 'f', 2) + " ns" + (b.finished ? "" : " *");
            painter.drawText(QRect(map.left() - kLabels, y0, kLabels - 4, std::max(y1 - y0, 12)),
                             Qt::AlignRight | Qt::AlignVCenter, label);
        }
    }
    painter.drawRect(map.adjusted(0, 0, -1, -1));
    // The colour scale, from no count to the most.
    const QRect scale(map.right() + 8, map.top(), kScale, map.height());
    for (int y = 0; y < scale.height(); ++y)
        painter.fillRect(QRect(scale.left(), scale.bottom() - y, scale.width(), 1), HeatColour(double(y) / scale.height()));
    painter.drawText(QRect(scale.left() - 40, scale.top() - 16, scale.width() + 40, 14), Qt::AlignRight,
                     QString::number(static_cast<uint32_t>(most)));
    // The running code statistics of the channel.
    const QRect bars = Bars(channel);
    painter.drawText(QRect(bars.left(), bars.top() - 15, bars.width(), 14), Qt::AlignLeft,
                     "Code statistics (column T)");
    const double top = std::max(m_model.MaxShare(channel), 1e-12);
    for (int bin = 0; bin < 64; ++bin) {
        const double share = m_model.Statistics()[static_cast<size_t>(channel)][static_cast<size_t>(bin)];
        const int h = static_cast<int>(std::lround(share / top * bars.height()));
        const int x0 = bars.left() + bin * bars.width() / 64, x1 = bars.left() + (bin + 1) * bars.width() / 64;
        painter.fillRect(QRect(x0, bars.bottom() - h + 1, std::max(x1 - x0 - 1, 1), h), QColor(59, 82, 139));
    }
    painter.drawLine(bars.bottomLeft(), bars.bottomRight());
    for (int bin : {0, 16, 32, 48, 63}) {
        const int x = bars.left() + bin * bars.width() / 64 + bars.width() / 128;
        painter.drawText(QRect(x - 15, bars.bottom() + 2, 30, 12), Qt::AlignHCenter | Qt::AlignTop, QString::number(bin));
    }
}

void HeatMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int channel = 0; channel < 2; ++channel)
        PaintChannel(painter, channel);
    painter.drawText(QRect(kMargin, height() - kLegend, width() / 2, kLegend - 4), Qt::AlignLeft | Qt::AlignVCenter,
                     "* unfinished block, as last written");
}

void HeatMapView::mouseMoveEvent(QMouseEvent* event)
{
    const Cell cell = CellAt(event->position().toPoint());
    if (cell.channel < 0) {
        QToolTip::hideText();
        return;
    }
    const auto& b = m_model.Blocks()[static_cast<size_t>(cell.block)];
    QToolTip::showText(event->globalPosition().toPoint(),
                       QString("delay %1 ns, bin %2, count %3")
                           .arg(b.delay, 0, 'f', 2)
                           .arg(cell.bin)
                           .arg(b.counts[static_cast<size_t>(cell.channel)][static_cast<size_t>(cell.bin)]),
                       this);
}
