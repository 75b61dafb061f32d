#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class RunSheets;

// The copies of a run's workbook beside it, so that its rows outlive the
// office and the user's Close: the office's copy of the whole workbook
// ("day1.copy-of-run.ods") at the scan's end, at Stop and every few minutes
// while rows come; and once the office or the workbook is gone, the rows
// the conversion held, written without the office ("day1.copy-of-run.fods").
class WorkbookCopies {
public:
    WorkbookCopies(RunSheets& sheets, const std::string& workbook, const std::string& runName);

    // The office's copy now; true when one was made. when: for the log.
    bool Keep(const char* when);
    // A live run's copy, when rows came since the last one and it is due.
    void KeepWhenDue();
    const std::string& Path() const { return m_path; }
    // For a message on a loss: where the rows written up to the last copy
    // are; "" without one.
    std::string Said() const;
    // For a message on a loss: the rows held, written without the office,
    // and where they are (or why they could not be written).
    std::string KeepHeld();

private:
    RunSheets& m_sheets;
    const std::string m_path, m_heldPath;
    std::string m_madeAt; // the last copy's time of day
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    int32_t m_rowsAtLast = 0;
};
