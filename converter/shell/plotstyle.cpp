#include "plotstyle.h"

namespace plotstyle {

namespace {

constexpr char kExplored[] = "explored"; // the user has zoomed or panned
constexpr char kRoom[] = "room";

void Fit(QCustomPlot* plot)
{
    plot->rescaleAxes();
    const double room = plot->property(kRoom).toDouble();
    for (QCPAxisRect* rect : plot->axisRects())
        for (QCPAxis* axis : rect->axes())
            axis->scaleRange(room, axis->range().center());
    plot->setProperty(kExplored, false);
    plot->replot();
}

} // namespace

QCPColorGradient Counts()
{
    QCPColorGradient gradient;
    gradient.setColorStops({{0.0, QColor(20, 14, 60)},
                            {0.25, QColor(59, 82, 139)},
                            {0.5, QColor(33, 145, 140)},
                            {0.75, QColor(94, 201, 98)},
                            {1.0, QColor(253, 231, 37)}});
    return gradient;
}

void Explorable(QCustomPlot* plot, double room)
{
    plot->setProperty(kRoom, room);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    const auto explored = [plot] { plot->setProperty(kExplored, true); };
    QObject::connect(plot, &QCustomPlot::mouseWheel, plot, explored);
    QObject::connect(plot, &QCustomPlot::mouseMove, plot, [plot, explored](QMouseEvent* event) {
        if (event->buttons() & Qt::LeftButton)
            explored();
    });
    QObject::connect(plot, &QCustomPlot::mouseDoubleClick, plot, [plot] { Fit(plot); });
}

void Follow(QCustomPlot* plot)
{
    if (plot->property(kExplored).toBool())
        plot->replot();
    else
        Fit(plot);
}

void Title(QCustomPlot* plot, const QString& text)
{
    plot->plotLayout()->insertRow(0);
    auto* title = new QCPTextElement(plot, text, QFont(plot->font().family(), plot->font().pointSize(), QFont::Bold));
    plot->plotLayout()->addElement(0, 0, title);
}

} // namespace plotstyle
