#pragma once
#include <QWidget>

#include "histogrammodel.h"

class QTabWidget;

// The "Histograms" window: a tab with the heat maps of the blocks written and
// the code statistics, and a tab a channel with the converter's figures. It
// only shows the model the dialog keeps (its views follow the model's
// changes); closing it changes nothing.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    HistogramView(const HistogramModel& model, QWidget* parent = nullptr);

    // The tab on show at its current size: a PDF or SVG (by the path's
    // suffix, plots as lines and text), else a PNG.
    bool SaveImage(const QString& path);
    QTabWidget* Tabs() const { return m_tabs; }

    // From the model alone, with no window on screen (scripts keep them when
    // Gridmule closes): the heat maps, both channels' figures side by side,
    // and the figures as CSV (on failure, the reason in why).
    static bool SaveHeatMaps(const HistogramModel& model, const QString& path);
    static bool SaveFiguresImage(const HistogramModel& model, const QString& path);
    static bool SaveData(const HistogramModel& model, const QString& path, QString& why);
    // What a script asks to keep of a run: the heat maps' and the figures'
    // pictures and the figures' CSV (an empty path: not kept). A CSV that
    // cannot be written is said on stderr and in the log.
    struct Kept {
        QString heatMaps, figures, characterisation;
    };
    static void Keep(const HistogramModel& model, const Kept& kept);

signals:
    // A file the user saved: "Picture" or "Data", its path, what it holds.
    void Saved(const QString& what, const QString& path, const QString& note);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AskAndSaveImage();
    void AskAndSaveData();
    QString Suggested(const QString& name) const;

    const HistogramModel& m_model;
    QTabWidget* m_tabs;
};
