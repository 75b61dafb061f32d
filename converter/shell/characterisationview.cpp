#include "characterisationview.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "plotframe.h"

using characterisation::BinFigure;
using characterisation::Figures;
using characterisation::TransferPoint;

namespace {

constexpr int kMargin = 10, kTableWidth = 270;
const QColor kFitted(59, 82, 139), kLeftOut(150, 150, 150), kMissing(200, 40, 40);

QString Value(double v, int decimals, const QString& unit = QString())
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) + unit : QString("-");
}

QString Bins(const std::vector<int>& bins)
{
    return bins.empty() ? QString("none") : QString::fromStdString(characterisation::BinList(bins));
}

// A vertical bar from low to high with short caps.
void ErrorBar(QPainter& painter, const PlotFrame& plot, double x, double low, double high)
{
    const QPointF a = plot.At(x, low), b = plot.At(x, high);
    painter.drawLine(a, b);
    painter.drawLine(a - QPointF(3, 0), a + QPointF(3, 0));
    painter.drawLine(b - QPointF(3, 0), b + QPointF(3, 0));
}

} // namespace

CharacterisationView::CharacterisationView(const HistogramModel& model, int channel, QWidget* parent)
    : QWidget(parent), m_model(model), m_channel(channel)
{
}

void CharacterisationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);
    const Figures f = m_model.FiguresOf(m_channel);
    const QRect all = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    PaintTable(painter, QRect(all.left(), all.top(), kTableWidth, all.height()), f);
    const QRect plots = all.adjusted(kTableWidth + kMargin, 0, 0, 0);
    const int transferHeight = plots.height() * 11 / 20;
    PaintTransfer(painter, QRect(plots.left(), plots.top(), plots.width(), transferHeight), f);
    const QRect lower(plots.left(), plots.top() + transferHeight + kMargin, plots.width() / 2,
                      plots.height() - transferHeight - kMargin);
    PaintLinearity(painter, lower, f, true);
    PaintLinearity(painter, lower.translated(lower.width(), 0), f, false);
}

void CharacterisationView::PaintTable(QPainter& painter, const QRect& area, const Figures& f) const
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
    const int line = painter.fontMetrics().height() + 4;
    int y = area.top();
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                     QString("Channel %1 (sheet %2), finished blocks").arg(m_channel).arg(m_channel + 1));
    y += line + 4;
    for (const auto& [name, value] : rows) {
        painter.setPen(QColor(235, 235, 235));
        painter.drawLine(area.left(), y + line, area.right(), y + line);
        painter.setPen(palette().windowText().color());
        painter.drawText(QRect(area.left(), y, 120, line), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.drawText(QRect(area.left() + 122, y, area.width() - 122, line), Qt::AlignLeft | Qt::AlignVCenter, value);
        y += line;
    }
    QString text = "DNL: each bin's width, from the delays at which half of the frames have passed its edges, "
                   "against the average width; INL: their running sum. Bars: one standard error.";
    if (!f.folded.empty())
        text += "\n\nBins " + Bins(f.folded) + " each take two codes: frames of both are counted there.";
    if (!f.note.empty())
        text += "\n\nNo line: " + QString::fromStdString(f.note) + ".";
    painter.drawText(QRect(area.left(), y + 8, area.width(), area.bottom() - y - 8), Qt::TextWordWrap, text);
}

void CharacterisationView::PaintTransfer(QPainter& painter, const QRect& area, const Figures& f) const
{
    double x0 = 0, x1 = 1, y0 = 0, y1 = 63;
    if (!f.transfer.empty()) {
        x0 = f.transfer.front().delay, x1 = f.transfer.back().delay, y0 = 63, y1 = 0;
        for (const TransferPoint& p : f.transfer)
            y0 = std::min(y0, p.mean - p.spread), y1 = std::max(y1, p.mean + p.spread);
        const double pad = (x1 - x0) * 0.03;
        x0 -= pad, x1 += pad;
    }
    const PlotFrame plot(area, x0, x1, y0, y1);
    plot.Draw(painter, "Transfer: mean bin against delay, bars of one spread, the fitted line", "delay (ns)",
              "mean bin");
    painter.save();
    painter.setClipRect(plot.Inner());
    for (const TransferPoint& p : f.transfer) {
        painter.setPen(p.fitted ? kFitted : kLeftOut);
        ErrorBar(painter, plot, p.delay, p.mean - p.spread, p.mean + p.spread);
        painter.setBrush(p.fitted ? kFitted : Qt::white);
        painter.drawEllipse(plot.At(p.delay, p.mean), 3, 3);
    }
    if (std::isfinite(f.slope)) {
        double first = x1, last = x0;
        for (const TransferPoint& p : f.transfer)
            if (p.fitted)
                first = std::min(first, p.delay), last = std::max(last, p.delay);
        painter.setPen(QPen(QColor(220, 120, 20), 1.5));
        painter.drawLine(plot.At(first, f.offsetBin + f.slope * first), plot.At(last, f.offsetBin + f.slope * last));
    }
    painter.setPen(palette().windowText().color());
    const QRect inside = plot.Inner().adjusted(6, 4, -6, -4);
    if (!f.note.empty())
        painter.drawText(inside, Qt::AlignCenter, QString::fromStdString(f.note));
    else if (!f.folded.empty())
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop, "Folded: bins " + Bins(f.folded) + " take two codes each");
    painter.restore();
}

void CharacterisationView::PaintLinearity(QPainter& painter, const QRect& area, const Figures& f, bool dnl) const
{
    double x0 = 0, x1 = 63, y0 = -0.1, y1 = 0.1;
    if (!f.bins.empty()) {
        x0 = 63, x1 = 0;
        for (const BinFigure& b : f.bins) {
            const double v = dnl ? b.dnl : b.inl, e = dnl ? b.dnlError : b.inlError;
            x0 = std::min(x0, b.bin - 0.5), x1 = std::max(x1, b.bin + 0.5);
            y0 = std::min(y0, v - e), y1 = std::max(y1, v + e);
        }
    }
    const PlotFrame plot(area.adjusted(dnl ? 0 : kMargin / 2, 0, dnl ? -kMargin / 2 : 0, 0), x0, x1, y0, y1);
    plot.Draw(painter, dnl ? "DNL against bin" : "INL against bin (running sum of DNL)", "bin",
              dnl ? "DNL (LSB)" : "INL (LSB)");
    painter.save();
    painter.setClipRect(plot.Inner());
    painter.setPen(QColor(180, 180, 180));
    painter.drawLine(plot.At(x0, 0), plot.At(x1, 0));
    QPainterPath inl;
    for (const BinFigure& b : f.bins) {
        const double v = dnl ? b.dnl : b.inl, e = dnl ? b.dnlError : b.inlError;
        const QColor colour = b.missing ? kMissing : kFitted;
        if (dnl) {
            const QRectF bar(plot.At(b.bin - 0.3, std::max(v, 0.0)), plot.At(b.bin + 0.3, std::min(v, 0.0)));
            painter.fillRect(bar, b.missing ? kMissing : QColor(150, 170, 210));
        } else {
            inl.isEmpty() ? inl.moveTo(plot.At(b.bin, v)) : inl.lineTo(plot.At(b.bin, v));
        }
        painter.setPen(colour);
        ErrorBar(painter, plot, b.bin, v - e, v + e);
    }
    painter.setPen(QPen(kFitted, 1.2));
    painter.drawPath(inl);
    painter.restore();
}
