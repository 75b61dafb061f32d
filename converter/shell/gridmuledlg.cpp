#include "gridmuledlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <cstdlib>

#include "aboutdlg.h"
#include "attention.h"
#include "dialogunits.h"
#include "filefilter.h"
#include "resources.h"
#include "runfilenames.h"
#include "runlist.h"

// The icon lives in a static library, whose resources are not loaded unless asked for.
static void loadresources() { Q_INIT_RESOURCE(gridmule); }

namespace {

const char kInputFilter[] = "All File (*.*)|*.*|cvs File (*.cvs)|*.cvs||";
const char kXlsFilter[] = "xls File (*.xls)|*.xls|Office workbook (*.ods *.xlsx)|*.ods;*.xlsx|All File (*.*)|*.*||";

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr auto kHistogramsKey = Qt::CTRL | Qt::Key_H;

} // namespace

CGridmuleDlg::CGridmuleDlg(WorkerServices services, std::string appTitle, int timerPeriodMs)
    : m_services(std::move(services)), m_appTitle(std::move(appTitle)), m_job(std::make_shared<SharedJob>()),
      m_link(std::make_shared<DialogLink>(this, this))
{
    loadresources();
    m_hIcon = QIcon(res::kIconPath);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Tallyfold");
    setFont(DialogUnits::DialogFont());
    BuildControls();
    m_timer.setInterval(timerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &CGridmuleDlg::OnTimer);
    // Linux offers no system menu to extend: the About item lives in the
    // dialog's context menu, and F1 opens it too.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &CGridmuleDlg::ShowAbout);
    // The histogram view is no part of the template: it is a window of its own.
    auto* histograms = new QShortcut(QKeySequence(kHistogramsKey), this);
    connect(histograms, &QShortcut::activated, this, &CGridmuleDlg::ShowHistograms);
}

CGridmuleDlg::~CGridmuleDlg()
{
    m_link->Cut();
    m_worker.Stop(); // a worker still running is let go, never waited for
}

void CGridmuleDlg::BuildControls()
{
    const DialogUnits du(font());
    m_templateSize = du.Map(0, 0, 321, 231).size();
    setFixedSize(m_templateSize);
    auto label = [&](const char* text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(du.Map(x, y, 80, 8));
    };
    auto button = [&](int id, const char* text, QRect r) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // A focused button takes Enter, as in any dialog; elsewhere Enter is Start.
        b->setAutoDefault(true);
        b->setGeometry(r);
        return b;
    };
    auto edit = [&](int id, QRect r, bool digits) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setGeometry(r);
        if (digits)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        return e;
    };
    // In template (tab) order.
    m_start = button(IDOK, "Start", du.Map(90, 210, 50, 14));
    m_start->setDefault(true);
    label("Start riga", 7, 37);
    m_startLine = edit(IDC_START_LINE, du.Map(7, 46, 37, 12), true);
    label("File xls", 7, 68);
    m_xls = edit(IDC_XLS_FILE, du.Map(7, 78, 269, 12), false);
    label("Sheet Name", 7, 100);
    m_sheet = edit(IDC_SHEET_NAME, du.Map(7, 109, 98, 12), false);
    label("Start Cell", 7, 143);
    m_startCell = edit(IDC_START_CELL, du.Map(7, 154, 60, 12), false);
    label("File input", 7, 7);
    m_input = edit(IDC_INPUT_FILE, du.Map(7, 17, 269, 12), false);
    m_browseInput = button(IDC_BROWSE_INPUT, "...", du.Map(283, 17, 31, 12));
    m_browseXls = button(IDC_BROWSE_XLS, "...", du.Map(283, 78, 31, 12));
    m_stop = button(IDC_STOP, "Stop", du.Map(180, 210, 50, 14));
    m_status = new QLabel("Static", this);
    m_status->setObjectName(QString::number(IDC_STATUS));
    m_status->setGeometry(du.Map(7, 177, 307, 12));
    m_waiting = new QLabel(this);
    m_waiting->setObjectName("waiting");
    m_waiting->setGeometry(du.Map(7, 190, 307, 10));
    m_sheet2 = edit(IDC_SHEET_NAME2, du.Map(115, 109, 98, 12), false);
    label("N File", 67, 39);
    m_filesPerStep = edit(IDC_FILES_PER_STEP, du.Map(67, 47, 37, 12), true);
    m_live = new QCheckBox("Live", this);
    m_live->setObjectName(QString::number(IDC_LIVE));
    m_live->setGeometry(du.Map(121, 49, 70, 9));
    // No part of the template: the earlier parts of a scan that File input's
    // run finishes, beside Start Cell, after the template's controls.
    label("Continues", 80, 143);
    m_continues = edit(0, du.Map(80, 154, 196, 12), false);
    m_continues->setObjectName("continues");
    m_continues->setToolTip("The runs of a stopped scan's earlier parts, first first, separated by \";\": their "
                            "finished steps are converted before File input's run, as one scan.");
    m_browseContinues = button(0, "...", du.Map(283, 154, 31, 12));
    m_browseContinues->setObjectName("browseContinues");

    connect(m_start, &QPushButton::clicked, this, &CGridmuleDlg::OnOK);
    connect(m_stop, &QPushButton::clicked, this, &CGridmuleDlg::OnStop);
    connect(m_browseInput, &QPushButton::clicked, this, &CGridmuleDlg::OnBrowseInput);
    connect(m_browseXls, &QPushButton::clicked, this, &CGridmuleDlg::OnBrowseXls);
    connect(m_browseContinues, &QPushButton::clicked, this, &CGridmuleDlg::OnBrowseContinues);
    // The results, below the template's buttons: the dialog grows to show them whole.
    m_results = new ResultsList(this);
    m_results->setGeometry(du.Map(7, 231, 307, 0));
    connect(m_results, &ResultsList::Changed, this, &CGridmuleDlg::FitResults);
}

QWidget* CGridmuleDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CGridmuleDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

void CGridmuleDlg::OnInitDialog()
{
    UpdateData(false);
    ShowWaiting();
    setWindowIcon(m_hIcon);
    if (!m_services.initializeBridge()) {
        QMessageBox::critical(this, qs(m_appTitle), "Internal Error CoInitializeEx()");
        return;
    }
    if (m_job->Read().m_bAutoStart != 0)
        QMetaObject::invokeMethod(this, &CGridmuleDlg::OnOK, Qt::QueuedConnection);
    m_stop->setEnabled(false);
    m_timer.start();
}

void CGridmuleDlg::Refuse(QWidget* control, const QString& text)
{
    QMessageBox::warning(this, qs(m_appTitle), text);
    control->setFocus();
}

bool CGridmuleDlg::TakeNumber(QLineEdit* edit, uint32_t JobSettings::*field, bool rangeChecked)
{
    const std::string text = edit->text().toStdString();
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    char* end = nullptr;
    const unsigned long long value = *p >= '0' && *p <= '9' ? std::strtoull(p, &end, 10) : 0;
    if (end == nullptr || end == p || value > 4294967295ull) {
        Refuse(edit, "Enter a positive integer.");
        return false;
    }
    m_job->Change([&](JobSettings& s) { s.*field = static_cast<uint32_t>(value); });
    if (rangeChecked && value < 1) {
        Refuse(edit, "Enter an integer between 1 and 4294967295.");
        return false;
    }
    return true;
}

bool CGridmuleDlg::UpdateData(bool saveAndValidate)
{
    if (!saveAndValidate) {
        const JobSettings s = m_job->Read();
        m_input->setText(m_inputPath.Show(s.m_strInputFile));
        m_xls->setText(m_xlsPath.Show(s.m_strXlsFile));
        m_startLine->setText(QString::number(s.m_nStartLine));
        m_sheet->setText(qs(s.m_strSheetName));
        m_startCell->setText(qs(s.m_strStartCell));
        m_status->setText(m_strStatus);
        m_sheet2->setText(qs(s.m_strSheetName2));
        m_filesPerStep->setText(QString::number(s.m_nFilesPerStep));
        m_live->setChecked(s.m_bLive != 0);
        m_continues->setText(m_continuesPath.Show(joinruns(s.m_arrContinues)));
        return true;
    }
    // Control by control; the first refused value ends the exchange.
    m_job->Change([&](JobSettings& s) {
        s.m_strInputFile = m_inputPath.Take(m_input->text());
        s.m_strXlsFile = m_xlsPath.Take(m_xls->text());
        s.m_arrContinues = splitruns(m_continuesPath.Take(m_continues->text()));
    });
    if (!TakeNumber(m_startLine, &JobSettings::m_nStartLine, true))
        return false;
    m_job->Change([&](JobSettings& s) {
        s.m_strSheetName = m_sheet->text().toStdString();
        s.m_strStartCell = m_startCell->text().toStdString();
        s.m_strSheetName2 = m_sheet2->text().toStdString();
    });
    m_strStatus = m_status->text();
    if (!TakeNumber(m_filesPerStep, &JobSettings::m_nFilesPerStep, false))
        return false;
    m_job->Change([&](JobSettings& s) { s.m_bLive = m_live->isChecked() ? 1 : 0; });
    return true;
}

void CGridmuleDlg::OnOK()
{
    // A run started on a refused value, or without a run or a workbook, would
    // empty the sheets and then fail at every file: nothing starts, and the
    // field at fault has the focus.
    if (!UpdateData(true))
        return;
    {
        const JobSettings s = m_job->Read();
        const auto blank = [](const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; };
        const bool noInput = blank(s.m_strInputFile), noXls = blank(s.m_strXlsFile);
        if (noInput)
            return Refuse(m_input, "Enter the run in File input (the folder and base name of its files, or pick one "
                                   "of its files with ...), then press Start.");
        if (noXls)
            return Refuse(m_xls, WorkerJob::kNoWorkbook);
    }
    m_startedWith = Provenance(); // the view starts again when the sheets are emptied
    m_summary.clear();
    m_results->Clear();
    m_worker.Stop();
    m_job->SetStop(false);
    m_stop->setEnabled(true);
    m_start->setEnabled(false);
    auto job = m_job;
    auto link = m_link;
    auto services = m_services;
    auto title = m_appTitle;
    m_worker.Start([job, link, services, title](const std::atomic<bool>& abandoned) {
        DialogJob dialogJob(job, abandoned);
        DialogReports reports(link, title, abandoned);
        convertthread(dialogJob, reports, services);
    });
}

// The run and settings a conversion starts with, for what is saved of it.
characterisation::Provenance CGridmuleDlg::Provenance()
{
    const JobSettings s = m_job->Read();
    const auto orDefault = [](const std::string& name, const char* fallback) { return name.empty() ? fallback : name; };
    return {{"Program", std::string("Gridmule ") + res::kVersion},
            {"Run", s.m_strInputFile},
            {"Workbook", s.m_strXlsFile},
            {"Sheets", orDefault(s.m_strSheetName, WorkerJob::kDefaultSheetName) + ", " +
                           orDefault(s.m_strSheetName2, WorkerJob::kDefaultSheetName2)},
            {"Start cell", s.m_strStartCell},
            {"Start line", std::to_string(s.m_nStartLine)},
            {"Files per step", std::to_string(s.m_nFilesPerStep)},
            {"Live", s.m_bLive ? "yes" : "no"},
            {"Continues", s.m_arrContinues.empty() ? "none" : joinruns(s.m_arrContinues)},
            {"Started", characterisation::ProvenanceTime()}};
}

void CGridmuleDlg::OnStop()
{
    m_job->SetStop(true);
    // The worker's open question is answered as Stop means it: keep the cells.
    if (m_question)
        m_question->button(QMessageBox::No)->click();
}

void CGridmuleDlg::OnTimer()
{
    if (m_worker.IsRunning()) {
        m_start->setEnabled(false);
    } else {
        m_start->setEnabled(true);
        m_stop->setEnabled(false);
        m_waitFile.clear();
        m_openBlock.clear();
    }
    ShowWaiting();
}

void CGridmuleDlg::OnFileReading(uint32_t n)
{
    m_strStatus = QString("Reading %1").arg(n);
    m_waitFile.clear(); // a file is read once its successor came
    ShowWaiting();
    UpdateData(false);
}

void CGridmuleDlg::OnWaiting(uint32_t, const std::string& path)
{
    m_waitFile = QFile::decodeName(QByteArray::fromStdString(path.substr(path.rfind('/') + 1)));
    m_waitPath = path;
    m_waitSince = QDateTime::currentDateTime();
    ShowWaiting();
}

void CGridmuleDlg::OnSummary(const std::string& text)
{
    m_waitFile.clear();
    m_openBlock.clear();
    m_summary = qs(text);
    ShowWaiting();
    // The scan has ended: the user should know without looking for it.
    if (m_summary.startsWith("Complete"))
        Attention(m_summary);
}

void CGridmuleDlg::OnKept(const std::string& what, const std::string& path, const std::string& note)
{
    m_results->Kept(qs(what), path, qs(note));
}

void CGridmuleDlg::FitResults()
{
    const int height = m_results->Height();
    m_results->resize(m_results->width(), height);
    const int margin = height == 0 ? 0 : DialogUnits(font()).Map(0, 0, 0, 7).height();
    setFixedSize(m_templateSize.width(), m_templateSize.height() + height + margin);
}

void CGridmuleDlg::Attention(const QString& text)
{
    ++m_attentionAsked;
    // "Complete, the scan has finished: 20 finished rows in ...": the head, then the rest.
    const qsizetype colon = text.indexOf(':');
    const QString head = colon < 0 ? qs(m_appTitle) : qs(m_appTitle) + ": " + text.left(colon);
    AskForAttention(window(), head, colon < 0 ? text : text.mid(colon + 1).trimmed());
}

// Below "Reading %u": the block being built, and while the worker waits, the
// file it waits for and since when. With no conversion, where the histograms are.
void CGridmuleDlg::ShowWaiting()
{
    if (!m_worker.IsRunning() && m_waitFile.isEmpty() && m_openBlock.isEmpty()) {
        const QString hint = "Histograms: Ctrl+H, or right click";
        SetWaiting(m_summary.isEmpty() ? hint : m_summary + "  \u00b7  " + hint);
        return;
    }
    if (!m_summary.isEmpty() && m_waitFile.isEmpty() && m_openBlock.isEmpty()) {
        SetWaiting(m_summary);
        return;
    }
    QString text = m_openBlock;
    if (!m_waitFile.isEmpty()) {
        const qint64 s = m_waitSince.secsTo(QDateTime::currentDateTime());
        const QString waited = s < 60     ? QString("%1 s").arg(s)
                               : s < 3600 ? QString("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QChar('0'))
                                          : QString("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0'));
        if (!text.isEmpty())
            text += "  \u00b7  ";
        text += QString("Waiting for %1 since %2 (%3)").arg(m_waitFile, m_waitSince.toString("HH:mm:ss"), waited);
        text += RunTrouble(s);
    }
    SetWaiting(text);
}

// A line longer than the dialog is wide ends in an ellipsis, so that it is
// plainly cut; the whole line is its tool tip.
void CGridmuleDlg::SetWaiting(const QString& text)
{
    m_waitingText = text;
    m_waiting->setText(m_waiting->fontMetrics().elidedText(text, Qt::ElideRight, m_waiting->width()));
    m_waiting->setToolTip(m_waiting->text() == text ? QString() : text);
}

// A wait that will never end by itself, said at once with the whole path: a
// run folder that does not exist, or a run of which no file has come at all.
QString CGridmuleDlg::RunTrouble(qint64 waitedSeconds) const
{
    const RunPath run = splitrunpath(runbaseof(m_waitPath));
    auto shown = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };
    if (!QFileInfo(shown(run.folder)).isDir())
        return QString("  \u00b7  the folder %1 does not exist").arg(shown(run.folder));
    const std::string base = run.BasePath();
    constexpr qint64 kAWhile = 10;
    if (waitedSeconds >= kAWhile && !fileexists(run.DataFile(1)) && !fileexists(run.DelayFile(1)))
        return QString("  \u00b7  no file of the run %1 has come yet").arg(shown(base));
    return {};
}

void CGridmuleDlg::ShowWorkerMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                                     std::shared_ptr<std::promise<bool>> answered)
{
    const bool question = icon == MsgIcon::Question;
    const QMessageBox::Icon shown = question                  ? QMessageBox::Question
                                    : icon == MsgIcon::Error ? QMessageBox::Critical
                                                             : QMessageBox::Information;
    auto* box = new QMessageBox(shown, qs(caption), qs(text),
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    if (question)
        box->setDefaultButton(QMessageBox::No); // Enter keeps the data
    // Owned by the dialog but not modal for it: Stop must stay usable. Above
    // the office's windows, which the worker may just have opened over it.
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto release = [answered, once](bool yes) {
        if (!once->exchange(true))
            answered->set_value(yes);
    };
    connect(box, &QMessageBox::finished, box,
            [release, box, question] { release(!question || box->clickedButton() == box->button(QMessageBox::Yes)); });
    connect(box, &QObject::destroyed, [release] { release(false); });
    if (question)
        m_question = box;
    box->show();
    if (icon == MsgIcon::Error)
        Attention(qs(text));
    // The keyboard goes to the box, not to the office's window under it.
    box->raise();
    box->activateWindow();
}

std::optional<std::string> CGridmuleDlg::Pick(const std::string& initial, QFileDialog::FileMode mode,
                                              const char* filter)
{
    QFileDialog dialog(this, QString(), QString(), QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    dialog.selectFile(qs(initial));
    UpdateData(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return DiskPath(dialog.selectedFiles().front());
}

// A run base names no file of its own: any name is taken, or a run file
// picked, which means its run.
void CGridmuleDlg::OnBrowseInput()
{
    const auto picked = Pick(m_job->Read().m_strInputFile, QFileDialog::AnyFile, kInputFilter);
    if (!picked)
        return;
    m_job->Change([&](JobSettings& s) { s.m_strInputFile = runbaseof(*picked); });
    UpdateData(false);
}

// Gridmule never creates a workbook: only an existing one can be picked.
void CGridmuleDlg::OnBrowseXls()
{
    const auto picked = Pick(m_job->Read().m_strXlsFile, QFileDialog::ExistingFile, kXlsFilter);
    if (!picked)
        return;
    m_job->Change([&](JobSettings& s) { s.m_strXlsFile = *picked; });
    UpdateData(false);
}

// A file of an earlier part's run, picked: its run comes after those listed.
void CGridmuleDlg::OnBrowseContinues()
{
    const JobSettings now = m_job->Read();
    const auto picked = Pick(now.m_arrContinues.empty() ? now.m_strInputFile : now.m_arrContinues.back(),
                             QFileDialog::ExistingFile, kInputFilter);
    if (!picked)
        return;
    m_job->Change([&](JobSettings& s) { s.m_arrContinues.push_back(runbaseof(*picked)); });
    UpdateData(false);
}

// Modal without a loop of its own: a signal that closes the dialog closes it too.
void CGridmuleDlg::ShowAbout()
{
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void CGridmuleDlg::ShowHistograms()
{
    if (!m_view) {
        m_view = new HistogramView(m_histograms, this);
        connect(m_view, &HistogramView::Saved, this,
                [this](const QString& what, const QString& path, const QString& note) {
                    m_results->Kept(what, QFile::encodeName(path).toStdString(), note);
                });
    }
    m_view->show();
    m_view->raise();
}

void CGridmuleDlg::BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished)
{
    // An unfinished block is the one being built; after a finished one, the
    // next row is, with a delay not yet written.
    m_openBlock = finished ? QString("Row %1").arg(row + 1) : QString("Row %1, %2 ns").arg(row).arg(delay);
    ShowWaiting();
    m_histograms.SetBlock(row, delay, tables.codehist, finished);
}

void CGridmuleDlg::SheetsEmptied()
{
    m_histograms.Clear();
    m_histograms.SetProvenance(m_startedWith);
}

void CGridmuleDlg::BlockDropped(int32_t row)
{
    m_openBlock.clear();
    m_histograms.RemoveBlock(row);
}

void CGridmuleDlg::StatisticsWritten(const CodeTables& tables)
{
    m_histograms.SetStatistics(tables.codestat);
}

void CGridmuleDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(res::kAboutItem, this, &CGridmuleDlg::ShowAbout);
    menu.addAction("&Histograms", QKeySequence(kHistogramsKey), this, &CGridmuleDlg::ShowHistograms);
    menu.exec(event->globalPos());
}

void CGridmuleDlg::reject() {}

void CGridmuleDlg::closeEvent(QCloseEvent* event)
{
    m_timer.stop();
    event->accept();
    QDialog::done(0);
}
