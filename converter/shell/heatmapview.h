#pragma once
#include <QWidget>

#include "histogrammodel.h"

// Per channel a heat map of the blocks written (one row per block, labelled
// with its delay; one column per code bin) with its colour scale, and the
// running code statistics as bars.
class HeatMapView : public QWidget {
    Q_OBJECT
public:
    explicit HeatMapView(const HistogramModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Cell {
        int channel = -1, block = -1, bin = -1;
    };
    QRect HeatMap(int channel) const;
    QRect Bars(int channel) const;
    Cell CellAt(QPoint at) const;
    void PaintChannel(QPainter& painter, int channel) const;

    const HistogramModel& m_model;
};
