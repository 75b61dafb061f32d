#include "workbookcopies.h"

#include "eventlog.h"
#include "isotime.h"
#include "runsheets.h"

namespace {

// How often a live run's workbook is copied, while rows come.
constexpr auto kCopyEvery = std::chrono::minutes(5);

// Beside the workbook, named after it and the run: "day1.copy-of-run.ods".
std::string copypath(const std::string& workbook, const std::string& runName, const char* extension)
{
    const size_t slash = workbook.rfind('/') + 1;
    const size_t dot = workbook.rfind('.');
    const size_t stem = dot == std::string::npos || dot < slash ? workbook.size() : dot;
    return workbook.substr(0, stem) + ".copy-of-" + runName + extension;
}

} // namespace

WorkbookCopies::WorkbookCopies(RunSheets& sheets, const std::string& workbook, const std::string& runName)
    : m_sheets(sheets), m_path(copypath(workbook, runName, ".ods")), m_heldPath(copypath(workbook, runName, ".fods"))
{
}

bool WorkbookCopies::Keep(const char* when)
{
    m_last = std::chrono::steady_clock::now();
    std::string why;
    if (!m_sheets.StoreCopy(m_path, why)) {
        logevent(std::string("no copy of the workbook at ") + when + ": " + why);
        return false;
    }
    m_rowsAtLast = m_sheets.RowsWritten();
    m_madeAt = isotime(std::chrono::system_clock::now()).substr(11, 8);
    logevent(std::string("copy of the workbook at ") + when + ": " + m_path);
    return true;
}

void WorkbookCopies::KeepWhenDue()
{
    if (m_sheets.RowsWritten() > m_rowsAtLast && std::chrono::steady_clock::now() - m_last >= kCopyEvery)
        Keep("a wait");
}

std::string WorkbookCopies::Said() const
{
    if (m_madeAt.empty())
        return {};
    return " The rows written up to " + m_madeAt + " are in the copy \"" + m_path + "\".";
}

std::string WorkbookCopies::KeepHeld()
{
    const int32_t rows = m_sheets.FinishedRows();
    if (rows == 0)
        return {};
    const std::string these = rows == 1 ? "Its finished row is" : "Its " + std::to_string(rows) + " finished rows are";
    std::string why;
    if (!m_sheets.WriteHeldCopy(m_heldPath, why)) {
        logevent("no copy of the rows held: " + why);
        return " " + these + " not kept: \"" + m_heldPath + "\" could not be written (" + why + ").";
    }
    logevent("copy of the rows held: " + m_heldPath);
    return " " + these + " kept in \"" + m_heldPath + "\" (the run's cells, written without the office).";
}
