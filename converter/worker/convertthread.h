#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messagebox.h"
#include "runsheets.h"
#include "spreadsheetserver.h"

// The job a worker converts, as the dialog that started it holds it: its
// settings and the flags that end it. Every function may be called from the
// worker's thread.
class WorkerJob {
public:
    virtual ~WorkerJob() = default;

    // Said when no workbook is named, by the dialog's Start and the worker alike.
    static constexpr const char* kNoWorkbook =
        "Undefine Excel File\r\nEnter the workbook in File xls (or with -o), then press Start.";
    // The sheets written where the dialog names none.
    static constexpr const char* kDefaultSheetName = "Foglio1";
    static constexpr const char* kDefaultSheetName2 = "Foglio2";

    struct StartSettings {
        std::string inputFile, xlsFile, sheetName, sheetName2, startCell;
        // The user is asked before Start empties cells that hold data (not
        // when the run was started by -r, as scripts do).
        bool askBeforeEmptying = false;
        // The run bases of a scan's earlier parts, first first: the scan was
        // stopped and finished under another run base (inputFile the last).
        std::vector<std::string> continues = {};
    };
    // The settings used only at the start, taken once.
    virtual StartSettings TakeStartSettings() = 0;
    // The sheet names the worker chose for empty ones, for the dialog's
    // settings: stored where the dialog's own field is still empty.
    virtual void FillEmptySheetNames(const std::string& sheetName, const std::string& sheetName2) = 0;
    // Read afresh at every use.
    virtual const std::atomic<uint32_t>& StartLine() = 0;
    virtual uint32_t FilesPerStep() = 0;
    virtual bool Live() = 0;
    virtual bool StopRequested() = 0;
    // The dialog has let this worker go: it must return at its next check,
    // without its stop message and without closing its connection.
    virtual bool Abandoned() = 0;
};

// What a worker reports, as its view (the dialog, or a test) takes it on the
// view's own thread: the one interface a report is added to. With the
// sheets' reports (what the run's sheets were given).
class WorkerView : public SheetsShown {
public:
    // WM_FILE_READING: data file n is read now.
    virtual void OnFileReading(uint32_t n) = 0;
    // The worker has begun to wait for data file n at path (and written what a wait writes).
    virtual void OnWaiting(uint32_t n, const std::string& path) = 0;
    // Where the rows are, for the user: when the scan has finished and its
    // last row is written (the worker then waits for Stop), and at Stop.
    virtual void OnSummary(const std::string& text) = 0;
    // A file that holds the run's rows, for the list of results: the
    // workbook, once its rows are emptied, and each copy once written (what:
    // "Workbook", "Copy", "Kept rows"; note: when, how many rows, and more).
    virtual void OnKept(const std::string& what, const std::string& path, const std::string& note) = 0;

protected:
    ~WorkerView() = default;
};

// How a worker reaches its view and the user. Every function may be called
// from the worker's thread.
class WorkerReports {
public:
    virtual ~WorkerReports() = default;

    // The report runs on the view's thread, later; never once the view is
    // gone or has let the worker go.
    virtual void Report(std::function<void(WorkerView&)> report) = 0;
    // Returns once the user has dismissed the box (at once when abandoned).
    virtual void ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon) = 0;
    // A question with Yes and No: true for Yes (false at once when abandoned).
    virtual bool Ask(const std::string& caption, const std::string& text) = 0;
    virtual std::string AppTitle() = 0;
};

// What the worker runs on, chosen by the program: the bridge to the server,
// made ready on the worker's own thread, and the server itself.
struct WorkerServices {
    std::function<bool()> initializeBridge;
    std::function<std::shared_ptr<sheet::SpreadsheetServer>()> createServer;
    // The cores that decode data files while the worker is behind: 0 for
    // one a core, 1 for the worker's own thread alone.
    unsigned decoders = 0;
};

// The worker thread's routine: converts one run until stopped. Returns 0.
uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services);
