#include "plotframe.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr int kLeft = 52, kBottom = 34, kTop = 18, kRight = 8;

// 1, 2 or 5 times a power of ten: about five ticks over the range.
double TickStep(double range)
{
    const double raw = range / 5, power = std::pow(10.0, std::floor(std::log10(raw))), m = raw / power;
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

// A range of no width gets one around it, so that a single value still has a place.
void Widen(double& low, double& high)
{
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
}

} // namespace

PlotFrame::PlotFrame(const QRect& area, double xLow, double xHigh, double yLow, double yHigh)
    : m_inner(area.adjusted(kLeft, kTop, -kRight, -kBottom)), m_xLow(xLow), m_xHigh(xHigh), m_yLow(yLow), m_yHigh(yHigh)
{
    Widen(m_xLow, m_xHigh);
    Widen(m_yLow, m_yHigh);
}

QPointF PlotFrame::At(double x, double y) const
{
    return {m_inner.left() + (x - m_xLow) / (m_xHigh - m_xLow) * m_inner.width(),
            m_inner.bottom() - (y - m_yLow) / (m_yHigh - m_yLow) * m_inner.height()};
}

void PlotFrame::Draw(QPainter& painter, const QString& title, const QString& xTitle, const QString& yTitle) const
{
    painter.save();
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(m_inner);
    const QFontMetrics metrics = painter.fontMetrics();
    const double xStep = TickStep(m_xHigh - m_xLow), yStep = TickStep(m_yHigh - m_yLow);
    for (double x = std::ceil(m_xLow / xStep) * xStep; x <= m_xHigh + xStep * 1e-9; x += xStep) {
        const double px = At(x, m_yLow).x();
        painter.drawLine(QPointF(px, m_inner.bottom()), QPointF(px, m_inner.bottom() + 4));
        painter.drawText(QRectF(px - 30, m_inner.bottom() + 5, 60, metrics.height()), Qt::AlignHCenter,
                         QString::number(std::fabs(x) < xStep * 1e-9 ? 0.0 : x, 'g', 4));
    }
    for (double y = std::ceil(m_yLow / yStep) * yStep; y <= m_yHigh + yStep * 1e-9; y += yStep) {
        const double py = At(m_xLow, y).y();
        painter.drawLine(QPointF(m_inner.left() - 4, py), QPointF(m_inner.left(), py));
        painter.drawText(QRectF(m_inner.left() - 46, py - metrics.height() / 2.0, 40, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(std::fabs(y) < yStep * 1e-9 ? 0.0 : y, 'g', 4));
    }
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(m_inner.left(), m_inner.top() - kTop, m_inner.width(), kTop - 2), Qt::AlignLeft | Qt::AlignBottom,
                     title);
    painter.drawText(QRect(m_inner.left(), m_inner.bottom() + 4 + metrics.height(), m_inner.width(), metrics.height()),
                     Qt::AlignHCenter, xTitle);
    painter.translate(m_inner.left() - kLeft + 2, m_inner.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-m_inner.height() / 2, 0, m_inner.height(), metrics.height()), Qt::AlignHCenter, yTitle);
    painter.restore();
}
