#pragma once
#include <QWidget>

#include "characterisation.h"
#include "histogrammodel.h"

class QCustomPlot;
class QCPTextElement;
class QLabel;

// One channel's characterisation from the finished blocks: the transfer curve
// (mean bin against delay, bars of one spread, the fitted line), DNL and INL
// against bin with their errors, and the figures in a small table. Each plot
// zooms and pans with the mouse.
class CharacterisationView : public QWidget {
    Q_OBJECT
public:
    CharacterisationView(const HistogramModel& model, int channel, QWidget* parent = nullptr);

    // Shows what the model holds now; done whenever the model changes while it is on show.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Table(const characterisation::Figures& f) const;
    void ShowTransfer(const characterisation::Figures& f);
    void ShowLinearity(QCustomPlot* plot, const characterisation::Figures& f, bool dnl);

    const HistogramModel& m_model;
    int m_channel;
    QLabel* m_table;
    QCustomPlot *m_transfer, *m_dnl, *m_inl;
    QCPTextElement* m_note; // under the transfer plot's title
};
