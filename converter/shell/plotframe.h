#pragma once
#include <QPointF>
#include <QRect>
#include <QString>

class QPainter;

// The axes of one plot: a frame inside the given area with room for tick
// labels and axis titles, and the mapping of values into it.
class PlotFrame {
public:
    PlotFrame(const QRect& area, double xLow, double xHigh, double yLow, double yHigh);

    const QRect& Inner() const { return m_inner; }
    QPointF At(double x, double y) const;
    // Frame, ticks with their values, the plot's title and both axis titles.
    void Draw(QPainter& painter, const QString& title, const QString& xTitle, const QString& yTitle) const;

private:
    QRect m_inner;
    double m_xLow, m_xHigh, m_yLow, m_yHigh;
};
