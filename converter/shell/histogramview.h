#pragma once
#include <QWidget>

#include "histogrammodel.h"

class QPushButton;

// The "Histograms" window: per channel a heat map of the blocks written
// (one row per block, labelled with its delay; one column per code bin) with
// its colour scale, and the running code statistics as bars. It only shows
// the model the dialog keeps; closing it changes nothing.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    HistogramView(const HistogramModel& model, QWidget* parent = nullptr);

    // A PNG of the whole view, at its current size.
    bool SaveImage(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Cell {
        int channel = -1, block = -1, bin = -1;
    };
    QRect HeatMap(int channel) const;
    QRect Bars(int channel) const;
    Cell CellAt(QPoint at) const;
    void PaintChannel(QPainter& painter, int channel) const;
    void AskAndSave();

    const HistogramModel& m_model;
    QPushButton* m_save;
};
