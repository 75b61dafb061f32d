#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runfilenames.h"
#include "runoutcome.h"

class RunSheets;

// A copy's path: beside the workbook, named after it and the run,
// "day1.copy-of-d1-run.ods" (extension ".ods"). A name longer than a file
// system takes keeps the run's part and as much of the workbook's as fits,
// cut between characters.
std::string copypath(const std::string& workbook, const RunPath& run, const char* extension);

// The copies of a run's workbook beside it, so that its rows outlive the
// office and the user's Close: the office's copy of the whole workbook
// ("day1.copy-of-d1-run.ods", named after the workbook and the run's folder
// and base) at the scan's end, at Stop and every few minutes while rows
// come; and once the office or the workbook is gone, the rows the
// conversion held, written without the office ("day1.copy-of-d1-run.fods",
// and "day1.copy-of-d1-run.xlsx" for those who open it in Excel).
class WorkbookCopies {
public:
    // Told of each copy written: what it is, its path, when and how many rows.
    using Told = std::function<void(const std::string& what, const std::string& path, const std::string& note)>;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // now: the clock the copies every few minutes go by.
    WorkbookCopies(RunSheets& sheets, const std::string& workbook, const RunPath& run, Told told,
                   Clock now = std::chrono::steady_clock::now);
    // How often a live run's workbook is copied, while rows come.
    static constexpr auto kCopyEvery = std::chrono::minutes(5);

    // The office's copy now; true when one was made. when: for the log.
    bool Keep(const char* when);
    // Why the last copy could not be made; "" when it was.
    const std::string& Failure() const { return m_failure; }
    // The copies of an earlier conversion of this run that this one will
    // replace, quoted and joined ("" for none).
    std::string Replaced() const;
    // A live run's copy, when rows came since the last one and it is due.
    void KeepWhenDue();
    // A copy now, where rows came since the last one.
    void KeepIfNewRows(const char* when);
    const std::string& Path() const { return m_path; }
    // The time of day of the last copy made; "" for none.
    const std::string& MadeAt() const { return m_madeAt; }
    // The rows held, written without the office once it or the workbook is
    // gone, in each format: where, or why not. None without finished rows.
    std::vector<RunOutcome::Held> KeepHeld();

private:
    RunSheets& m_sheets;
    Told m_told;
    Clock m_now;
    const std::string m_path, m_heldPath, m_heldXlsxPath;
    std::string m_madeAt; // the last copy's time of day
    std::string m_failure;
    std::chrono::steady_clock::time_point m_last;
    int32_t m_rowsAtLast = 0;
};
