#pragma once
#include <QListWidget>
#include <string>

// Where the run's results are, below the dialog's buttons, for as long as
// the dialog shows the run: the workbook, its copies, the pictures and data
// saved from the Histograms window, each with what it holds over its whole
// path (cut in the middle where the line is too short, whole in its tool
// tip). Right click copies a path. It stays when
// the boxes that named the files are dismissed; Start begins a new list.
class ResultsList : public QListWidget {
    Q_OBJECT
public:
    explicit ResultsList(QWidget* parent);

    // A file that holds a result: a path named again takes its latest note.
    void Kept(const QString& what, const std::string& path, const QString& note);
    void Clear();
    // The list as the user reads it, a line an entry.
    QString Text() const;
    // Its height for its entries: all of them, two lines each.
    int Height() const;

signals:
    void Changed();

private:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
