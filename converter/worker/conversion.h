#pragma once
// One conversion of a run into a workbook, on the worker's thread: how it
// starts and what happened at its end (conversion.cpp; the presenter tells
// the user), and its pass over the run's files (conversionpass.cpp), as its
// steps (runsteps.h) tell them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cexcel.h"
#include "codetables.h"
#include "convertthread.h"
#include "eventlog.h"
#include "folderwatch.h"
#include "presenter.h"
#include "runfilenames.h"
#include "runsheets.h"
#include "runsteps.h"
#include "startcell.h"
#include "workbookcopies.h"
#include "workbooklock.h"

// What the run's sheets were given, carried to the view with copies of it.
class SheetsReported : public SheetsShown {
public:
    explicit SheetsReported(WorkerReports& reports) : m_reports(reports) {}
    void SheetsEmptied() override
    {
        m_reports.Report([](WorkerView& v) { v.SheetsEmptied(); });
    }
    void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) override
    {
        m_reports.Report([=](WorkerView& v) { v.BlockWritten(row, delay, tables, finished); });
    }
    void StatisticsWritten(const CodeTables& tables) override
    {
        m_reports.Report([=](WorkerView& v) { v.StatisticsWritten(tables); });
    }
    void BlockDropped(int32_t row) override
    {
        m_reports.Report([=](WorkerView& v) { v.BlockDropped(row); });
    }

private:
    WorkerReports& m_reports;
};

class Conversion : private StepSink {
public:
    Conversion(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
        : m_job(job), m_reports(reports), m_presenter(reports), m_services(services), m_server(services.createServer()),
          m_xls(*m_server,
                [this](const std::string& c, const std::string& t, MsgIcon i) { m_presenter.Box(c, t, i); },
                reports.AppTitle(), [this] { return m_job.Abandoned() && !m_keepingFinished; })
    {
    }

    void Run();

private:
    enum class Next { Pass, Stop, Abandon };

    // What the run's steps tell: each block's row, into the workbook.
    void RowFinished(double delay, const CodeTables& tables, bool moreComing) override;
    void OpenRowCleared() override;
    void OpenRowDropped() override;
    // A run file's fault: the finished rows go into the workbook before the
    // box waits for the user, who may close the window instead of answering.
    void FileFault(const std::string& text) override;

    void Report(std::function<void(WorkerView&)> report) { m_reports.Report(std::move(report)); }
    void Error(const std::string& text) { m_presenter.Error(text); }
    void StopWithMessage();
    bool MayEmpty(const std::string& xlsFile);
    void WriteFinished() { m_sheets->WriteWaiting(); }
    void Convert(const std::string& xlsFile);
    void TellWhereTheRowsAre(const std::string& how, const char* copyWhen);
    RunOutcome Outcome(bool askTheOffice);
    void PartOfTheWorkbookLost(Loss loss, const std::string& why);
    Next Pass();
    Next WaitForSuccessor(const StepBoundaries::Rule& rule);
    Next WaitUntilStopped();
    Next PartComplete();
    std::string PartsRefused(bool live) const;
    Next Checkpoint() const
    {
        return m_job.Abandoned() ? Next::Abandon : m_job.StopRequested() ? Next::Stop : Next::Pass;
    }

    WorkerJob& m_job;
    WorkerReports& m_reports;
    Presenter m_presenter;
    SheetsReported m_shown{m_reports};
    const WorkerServices& m_services;
    std::shared_ptr<sheet::SpreadsheetServer> m_server;
    // The dialog let the worker go: its office calls are refused from then on
    // (it must not write on beside a conversion started after it), but for
    // the one that puts its finished rows into the workbook. The workbook's
    // guard, which it holds until it ends, keeps any other conversion out.
    bool m_keepingFinished = false;
    CExcel m_xls;
    WorkbookLock m_workbookLock;
    // The scan's parts, each a run of its own (a stopped scan finished under
    // another run base), converted one after the other as one scan: their
    // rows one after the other, one statistics column over all. The last is
    // File input's.
    std::vector<RunPath> m_parts;
    std::string m_xlsFile;
    // The first part's folder, watched from the start, until the steps take it.
    std::unique_ptr<FolderWatch> m_folder;
    CellPos m_start;
    std::optional<RunSheets> m_sheets;      // once the workbook is open
    std::optional<WorkbookCopies> m_copies; // once the workbook is connected
    std::optional<RunSteps> m_steps;        // once the sheets are emptied
    // Last, so that it goes first: it may cut the server's call while it runs.
    std::jthread m_stopWatch;
};
