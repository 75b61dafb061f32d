#pragma once
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <future>
#include <memory>
#include <optional>

#include "dialoghost.h"
#include "histogramview.h"
#include "pathtext.h"
#include "resultslist.h"
#include "sharedjob.h"
#include "workerthread.h"

// The main dialog: the job's fields, Start, Stop and the status line.
class CGridmuleDlg : public QDialog, public DialogView {
    Q_OBJECT
public:
    static constexpr int IDOK = 1;
    enum ControlId {
        IDC_START_LINE = 1001, IDC_XLS_FILE = 1002, IDC_SHEET_NAME = 1003, IDC_START_CELL = 1004,
        IDC_INPUT_FILE = 1005, IDC_BROWSE_INPUT = 1006, IDC_BROWSE_XLS = 1007, IDC_STOP = 1008,
        IDC_STATUS = 1009, IDC_SHEET_NAME2 = 1010, IDC_FILES_PER_STEP = 1011, IDC_LIVE = 1012,
    };

    CGridmuleDlg(WorkerServices services, std::string appTitle, int timerPeriodMs = 1000);
    ~CGridmuleDlg() override;

    JobSettings Settings() const { return m_job->Read(); }
    const std::shared_ptr<SharedJob>& Job() const { return m_job; }
    bool WorkerRunning() const { return m_worker.IsRunning(); }

    // The control of a template id.
    QWidget* Control(int id) const;

    // WM_FILE_READING.
    void OnFileReading(uint32_t n) override;
    // The worker waits for the data file at path: shown with the time it has
    // waited, so that waiting for the acquisition is told from being stuck.
    void OnWaiting(uint32_t n, const std::string& path) override;
    void OnSummary(const std::string& text) override;
    void OnKept(const std::string& what, const std::string& path, const std::string& note) override;
    // The line below the status, whole, however much of it the label shows.
    QString WaitingText() const { return m_waitingText; }
    QString ResultsText() const { return m_results->Text(); }
    // What the worker's sheet writers were given, for the histogram view.
    void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) override;
    void StatisticsWritten(const CodeTables& tables) override;
    void BlockDropped(int32_t row) override;
    void SheetsEmptied() override;
    const HistogramModel& Histograms() const { return m_histograms; }
    HistogramView* HistogramWindow() const { return m_view; }
    // How often the user's attention was asked for (a scan's end, an error box).
    int AttentionAsked() const { return m_attentionAsked; }
    void ShowWorkerMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                           std::shared_ptr<std::promise<bool>> answered) override;

    bool UpdateData(bool saveAndValidate);

public slots:
    void OnOK();
    void OnStop();
    characterisation::Provenance Provenance();
    void OnBrowseInput();
    void OnBrowseXls();
    void OnBrowseContinues();
    void OnTimer();
    void ShowAbout();
    void ShowHistograms();

protected:
    void reject() override; // Escape does not close the dialog
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    std::optional<std::string> Pick(const std::string& initial, QFileDialog::FileMode mode, const char* filter);
    bool TakeNumber(QLineEdit* edit, uint32_t JobSettings::*field, bool rangeChecked);
    void Refuse(QWidget* control, const QString& text);
    void ShowWaiting();
    void SetWaiting(const QString& text);
    QString RunTrouble(qint64 waitedSeconds) const;
    void Attention(const QString& text);
    void FitResults();

    WorkerServices m_services;
    std::string m_appTitle;
    std::shared_ptr<SharedJob> m_job;
    std::shared_ptr<DialogLink> m_link;
    WorkerThread m_worker;
    QIcon m_hIcon;
    QString m_strStatus;
    QTimer m_timer;
    bool m_initialised = false;
    characterisation::Provenance m_startedWith; // the run and settings of the last Start
    HistogramModel m_histograms;
    QPointer<HistogramView> m_view;
    QPointer<QMessageBox> m_question; // the worker's question while it is open

    PathText m_inputPath, m_xlsPath, m_continuesPath;
    QLineEdit *m_input, *m_xls, *m_startLine, *m_sheet, *m_sheet2, *m_startCell, *m_filesPerStep;
    QLineEdit* m_continues; // no template control: the runs of a scan's earlier parts
    QPushButton *m_start, *m_stop, *m_browseInput, *m_browseXls, *m_browseContinues;
    QLabel* m_status;
    QLabel* m_waiting;          // below the status line; no template control
    QString m_waitingText;
    QString m_waitFile;         // empty while the worker does not wait
    std::string m_waitPath;     // the whole path of the file awaited
    QDateTime m_waitSince;
    QString m_openBlock;        // "Row 5, 1.25 ns": the block being built
    QString m_summary; // where the last conversion's rows are
    int m_attentionAsked = 0;
    QCheckBox* m_live;
    ResultsList* m_results; // below the template, shown once it names a file
    QSize m_templateSize;
};
