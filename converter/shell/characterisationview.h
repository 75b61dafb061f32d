#pragma once
#include <QWidget>

#include "characterisation.h"
#include "histogrammodel.h"

// One channel's characterisation from the finished blocks: the transfer curve
// (mean bin against delay, bars of one spread, the fitted line), DNL and INL
// against bin with their errors, and the figures in a small table.
class CharacterisationView : public QWidget {
    Q_OBJECT
public:
    CharacterisationView(const HistogramModel& model, int channel, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintTable(QPainter& painter, const QRect& area, const characterisation::Figures& f) const;
    void PaintTransfer(QPainter& painter, const QRect& area, const characterisation::Figures& f) const;
    void PaintLinearity(QPainter& painter, const QRect& area, const characterisation::Figures& f, bool dnl) const;

    const HistogramModel& m_model;
    int m_channel;
};
