#pragma once
// What the run's plots share: their look, and how the user explores them.
#include <qcustomplot.h>

namespace plotstyle {

// Dark for few counts, bright for many, readable in print as in colour.
QCPColorGradient Counts();

// A plot to explore: the wheel zooms, a drag pans, a double click fits the
// data again. Until the user zooms or pans, the plot follows the data, with
// room around it (1.06: 6 %) so that no point or bar sits on the frame.
void Explorable(QCustomPlot* plot, double room = 1.06);
// Fits the axes to the data unless the user has moved them since the last fit.
void Follow(QCustomPlot* plot);

// A title above the plot's axes, not over its data.
void Title(QCustomPlot* plot, const QString& text);

} // namespace plotstyle
