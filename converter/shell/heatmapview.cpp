#include "heatmapview.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "plotstyle.h"

namespace {

// Labels on at most this many rows: every row's delay where they fit.
constexpr int kMostLabels = 24;

} // namespace

HeatMapView::HeatMapView(const HistogramModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QGridLayout(this);
    for (int ch = 0; ch < 2; ++ch) {
        Channel& c = m_channels[ch];
        c.map = new QCustomPlot(this);
        plotstyle::Explorable(c.map, 1.0); // the cells fill the map
        plotstyle::Title(c.map, QString("Channel %1 (sheet %2): blocks by delay, code bins 0-63").arg(ch).arg(ch + 1));
        c.counts = new QCPColorMap(c.map->xAxis, c.map->yAxis);
        auto* scale = new QCPColorScale(c.map);
        c.map->plotLayout()->addElement(1, 1, scale);
        scale->axis()->setLabel("count");
        c.counts->setColorScale(scale);
        c.counts->setGradient(plotstyle::Counts());
        c.counts->setInterpolate(false);
        // The scale as tall as the map beside it.
        auto* margins = new QCPMarginGroup(c.map);
        c.map->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
        scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
        c.map->xAxis->setLabel("code bin");
        c.map->yAxis->setRangeReversed(true); // the first block on top, as in the sheet
        c.map->setMouseTracking(true);
        connect(c.map, &QCustomPlot::mouseMove, this, [this, ch](QMouseEvent* event) { ShowCell(ch, event); });

        c.statistics = new QCustomPlot(this);
        plotstyle::Explorable(c.statistics);
        plotstyle::Title(c.statistics, "Code statistics (column T)");
        c.shares = new QCPBars(c.statistics->xAxis, c.statistics->yAxis);
        c.shares->setWidth(0.8);
        c.shares->setPen(Qt::NoPen);
        c.shares->setBrush(QColor(59, 82, 139));
        c.statistics->xAxis->setLabel("code bin");
        c.statistics->yAxis->setLabel("share");
        layout->addWidget(c.map, 0, ch);
        layout->addWidget(c.statistics, 1, ch);
    }
    layout->addWidget(new QLabel("* unfinished block, as last written. Wheel: zoom; drag: pan; double click: fit."),
                      2, 0, 1, 2);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 1);
    m_model.Follow(this, [this] { Refresh(); });
    Refresh();
}

// A hidden view catches up when it is shown.
void HeatMapView::showEvent(QShowEvent*) { Refresh(); }

void HeatMapView::Refresh()
{
    for (int ch = 0; ch < 2; ++ch)
        Build(ch);
}

void HeatMapView::Build(int channel)
{
    const Channel& c = m_channels[channel];
    const auto& blocks = m_model.Blocks();
    const int rows = static_cast<int>(blocks.size());
    c.counts->setVisible(rows > 0);
    c.counts->data()->setSize(kBins, std::max(rows, 1));
    c.counts->data()->setRange(QCPRange(0, kBins - 1), QCPRange(0, std::max(rows - 1, 0)));
    auto labels = QSharedPointer<QCPAxisTickerText>::create();
    const int every = std::max(1, (rows + kMostLabels - 1) / kMostLabels);
    for (int r = 0; r < rows; ++r) {
        const auto& b = blocks[static_cast<size_t>(r)];
        for (int bin = 0; bin < kBins; ++bin)
            c.counts->data()->setCell(bin, r, b.counts[static_cast<size_t>(channel)][static_cast<size_t>(bin)]);
        if (r % every == 0)
            labels->addTick(r, QString::number(b.delay, 'f', 2) + " ns" + (b.finished ? "" : " *"));
    }
    c.map->yAxis->setTicker(labels);
    c.counts->setDataRange(QCPRange(0, std::max<uint32_t>(m_model.MaxCount(channel), 1)));
    plotstyle::Follow(c.map);

    QVector<double> bins(kBins), shares(kBins);
    for (int bin = 0; bin < kBins; ++bin) {
        bins[bin] = bin;
        shares[bin] = m_model.Statistics()[static_cast<size_t>(channel)][static_cast<size_t>(bin)];
    }
    c.shares->setData(bins, shares, true);
    plotstyle::Follow(c.statistics);
}

void HeatMapView::ShowCell(int channel, QMouseEvent* event) const
{
    const Channel& c = m_channels[channel];
    const auto& blocks = m_model.Blocks();
    const QPointF at = event->position();
    const int bin = static_cast<int>(std::lround(c.map->xAxis->pixelToCoord(at.x())));
    const int row = static_cast<int>(std::lround(c.map->yAxis->pixelToCoord(at.y())));
    if (event->buttons() != Qt::NoButton || !c.map->axisRect()->rect().contains(at.toPoint()) || bin < 0 || bin > 63 ||
        row < 0 || row >= static_cast<int>(blocks.size())) {
        QToolTip::hideText();
        return;
    }
    const auto& b = blocks[static_cast<size_t>(row)];
    QToolTip::showText(event->globalPosition().toPoint(),
                       QString("delay %1 ns, bin %2, count %3")
                           .arg(b.delay, 0, 'f', 2)
                           .arg(bin)
                           .arg(b.counts[static_cast<size_t>(channel)][static_cast<size_t>(bin)]),
                       c.map);
}
