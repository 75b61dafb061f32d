#include "characterisationview.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "plotstyle.h"

using characterisation::BinFigure;
using characterisation::Figures;
using characterisation::TransferPoint;

namespace {

const QColor kFitted(59, 82, 139), kLeftOut(150, 150, 150), kMissing(200, 40, 40), kLine(220, 120, 20);

QString Value(double v, int decimals, const QString& unit = QString())
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) + unit : QString("-");
}

QString Bins(const std::vector<int>& bins)
{
    return bins.empty() ? QString("none") : QString::fromStdString(characterisation::BinList(bins));
}

QCustomPlot* NewPlot(QWidget* parent, const QString& title, const QString& x, const QString& y)
{
    auto* plot = new QCustomPlot(parent);
    plotstyle::Explorable(plot);
    plotstyle::Title(plot, title);
    plot->xAxis->setLabel(x);
    plot->yAxis->setLabel(y);
    return plot;
}

// Points with symmetric error bars, in one colour; the bars are the points' own.
QCPGraph* Points(QCustomPlot* plot, const QVector<double>& x, const QVector<double>& y, const QVector<double>& error,
                 const QColor& colour, bool filled)
{
    QCPGraph* graph = plot->addGraph();
    graph->setData(x, y);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, filled ? colour : Qt::white, 6));
    auto* bars = new QCPErrorBars(plot->xAxis, plot->yAxis);
    bars->setDataPlottable(graph);
    bars->setData(error);
    bars->setPen(QPen(colour));
    return graph;
}

} // namespace

CharacterisationView::CharacterisationView(const HistogramModel& model, int channel, QWidget* parent)
    : QWidget(parent), m_model(model), m_channel(channel), m_table(new QLabel(this))
{
    m_table->setWordWrap(true);
    m_table->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_table->setFixedWidth(270);
    m_transfer = NewPlot(this, "Transfer: mean bin against delay, bars of one spread, the fitted line", "delay (ns)",
                         "mean bin");
    // A note goes below the title, never over a point.
    m_transfer->plotLayout()->insertRow(1);
    m_note = new QCPTextElement(m_transfer, QString());
    m_transfer->plotLayout()->addElement(1, 0, m_note);
    m_dnl = NewPlot(this, "DNL against bin", "bin", "DNL (LSB)");
    m_inl = NewPlot(this, "INL against bin (running sum of DNL)", "bin", "INL (LSB)");
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_table, 0, 0, 2, 1);
    layout->addWidget(m_transfer, 0, 1, 1, 2);
    layout->addWidget(m_dnl, 1, 1);
    layout->addWidget(m_inl, 1, 2);
    layout->setRowStretch(0, 11);
    layout->setRowStretch(1, 9);
    m_model.Follow(this, [this] { Refresh(); });
    Refresh();
}

// A hidden view catches up when it is shown.
void CharacterisationView::showEvent(QShowEvent*) { Refresh(); }

void CharacterisationView::Refresh()
{
    const Figures f = m_model.FiguresOf(m_channel);
    m_table->setText(Table(f));
    ShowTransfer(f);
    ShowLinearity(m_dnl, f, true);
    ShowLinearity(m_inl, f, false);
}

QString CharacterisationView::Table(const Figures& f) const
{
    const auto fitted = std::count_if(f.transfer.begin(), f.transfer.end(), [](const TransferPoint& p) { return p.fitted; });
    double spread = 0;
    for (const TransferPoint& p : f.transfer)
        spread += p.fitted ? p.spread / double(fitted) : 0;
    std::vector<int> measured;
    for (const BinFigure& b : f.bins)
        measured.push_back(b.bin);
    std::sort(measured.begin(), measured.end());
    const QList<QPair<QString, QString>> rows = {
        {"LSB", Value(f.lsbPs, 2, " ps")},
        {"Offset", Value(f.offsetBin, 2, " bins at 0 ns")},
        {"Spread on the line", fitted ? Value(spread, 2, " bins") + " = " + Value(spread * f.lsbPs, 1, " ps") : "-"},
        {"Delays on the line", QString("%1 of %2").arg(fitted).arg(f.transfer.size())},
        {"DNL min / max", Value(f.dnlMin, 3) + " / " + Value(f.dnlMax, 3, " LSB")},
        {"INL min / max", Value(f.inlMin, 3) + " / " + Value(f.inlMax, 3, " LSB")},
        {"Missing bins", Bins(f.missing)},
        {"Bins measured", Bins(measured)},
        {"Folded bins", Bins(f.folded)},
    };
    QString html = QString("<p><b>Channel %1 (sheet %2), finished blocks</b></p><table cellspacing=3>")
                       .arg(m_channel)
                       .arg(m_channel + 1);
    for (const auto& [name, value] : rows)
        html += "<tr><td>" + name.toHtmlEscaped() + "</td><td>" + value.toHtmlEscaped() + "</td></tr>";
    html += "</table><p>DNL: each bin's width, from the delays at which half of the frames have passed its edges, "
            "against the average width; INL: their running sum. Bars: one standard error.</p>";
    if (!f.folded.empty())
        html += "<p>Bins " + Bins(f.folded).toHtmlEscaped() + " each take two codes: frames of both are counted there.</p>";
    if (!f.note.empty())
        html += "<p>No line: " + QString::fromStdString(f.note).toHtmlEscaped() + ".</p>";
    return html + "<p>Wheel: zoom; drag: pan; double click: fit.</p>";
}

void CharacterisationView::ShowTransfer(const Figures& f)
{
    m_transfer->clearPlottables();
    QVector<double> x[2], y[2], spread[2]; // [0] on the line, [1] left out
    for (const TransferPoint& p : f.transfer) {
        const int k = p.fitted ? 0 : 1;
        x[k] << p.delay;
        y[k] << p.mean;
        spread[k] << p.spread;
    }
    Points(m_transfer, x[0], y[0], spread[0], kFitted, true);
    Points(m_transfer, x[1], y[1], spread[1], kLeftOut, false);
    if (std::isfinite(f.slope) && !x[0].isEmpty()) {
        const double first = *std::min_element(x[0].begin(), x[0].end());
        const double last = *std::max_element(x[0].begin(), x[0].end());
        QCPGraph* line = m_transfer->addGraph();
        line->setData({first, last}, {f.offsetBin + f.slope * first, f.offsetBin + f.slope * last});
        line->setPen(QPen(kLine, 1.5));
    }
    m_note->setText(!f.note.empty()     ? QString::fromStdString(f.note)
                    : !f.folded.empty() ? "Folded: bins " + Bins(f.folded) + " take two codes each"
                                        : QString());
    plotstyle::Follow(m_transfer);
}

void CharacterisationView::ShowLinearity(QCustomPlot* plot, const Figures& f, bool dnl)
{
    plot->clearPlottables();
    QVector<double> bins[2], values[2], errors[2]; // [0] measured, [1] missing
    for (const BinFigure& b : f.bins) {
        const int k = b.missing ? 1 : 0;
        bins[k] << b.bin;
        values[k] << (dnl ? b.dnl : b.inl);
        errors[k] << (dnl ? b.dnlError : b.inlError);
    }
    for (int k = 0; k < 2; ++k) {
        const QColor colour = k == 0 ? kFitted : kMissing;
        QCPGraph* graph = Points(plot, bins[k], values[k], errors[k], colour, true);
        if (!dnl && k == 0)
            graph->setLineStyle(QCPGraph::lsLine);
        if (dnl) {
            auto* bars = new QCPBars(plot->xAxis, plot->yAxis);
            bars->setData(bins[k], values[k]);
            bars->setWidth(0.6);
            bars->setPen(Qt::NoPen);
            bars->setBrush(k == 0 ? QColor(150, 170, 210) : kMissing);
        }
    }
    plotstyle::Follow(plot);
}
