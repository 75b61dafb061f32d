#pragma once
#include <QWidget>

#include "histogrammodel.h"

class QCustomPlot;
class QCPColorMap;
class QCPBars;

// Per channel a heat map of the blocks written (one row per block, labelled
// with its delay; one column per code bin) with its colour scale, and the
// running code statistics as bars. Each plot zooms and pans with the mouse.
class HeatMapView : public QWidget {
    Q_OBJECT
public:
    explicit HeatMapView(const HistogramModel& model, QWidget* parent = nullptr);

    // Shows what the model holds now; done whenever the model changes while it is on show.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Channel {
        QCustomPlot* map = nullptr;
        QCPColorMap* counts = nullptr;
        QCustomPlot* statistics = nullptr;
        QCPBars* shares = nullptr;
    };
    void Build(int channel);
    void ShowCell(int channel, QMouseEvent* event) const;

    const HistogramModel& m_model;
    Channel m_channels[2];
};
