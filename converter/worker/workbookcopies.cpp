/*
 * Names, writes and reports the files that keep a run's rows beside its workbook. The three paths
 * are fixed at construction and differ in their extension. Keep has RunSheets store the whole
 * workbook and records the time and the row count; KeepIfNewRows and KeepWhenDue decide from these
 * whether another copy is worth making. KeepHeld goes another way: it writes the held cells out in
 * two formats and leaves that record untouched.
 */
#include "workbookcopies.h"

#include <sys/stat.h>

#include <filesystem>

#include "eventlog.h"
#include "isotime.h"
#include "flatods.h"
#include "runsheets.h"
#include "xlsxcopy.h"

namespace {

std::string rowcount(int32_t rows) { return std::to_string(rows) + (rows == 1 ? " finished row" : " finished rows"); }

// The longest file name the file systems take.
constexpr size_t kMostName = 255;

// The run as a copy's name gives it: its folder's name and its base ("d1-run"),
// so that two runs of one base in two folders keep two copies.
std::string runname(const RunPath& run)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(run.folder, error).lexically_normal();
    std::string folder = path.filename().string();
    // For /data/d1/ the file name is empty and the parent path gives d1; for the root both are
    // empty, and the base alone is the name.
    if (folder.empty()) // the root, or a path that ends with "/"
        folder = path.parent_path().filename().string();
    return folder.empty() ? run.base : folder + "-" + run.base;
}

} // namespace

std::string copypath(const std::string& workbook, const RunPath& run, const char* extension)
{
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole string is the
    // file name.
    const size_t slash = workbook.rfind('/') + 1;
    const size_t dot = workbook.rfind('.');
    const size_t stem = dot == std::string::npos || dot < slash ? workbook.size() : dot;
    std::string head = workbook.substr(slash, stem - slash);
    std::string tail = ".copy-of-" + runname(run) + extension;
    // The end is what is kept, extension included: 126 bytes after the ~ make 127, which leaves
    // the workbook's name 128, so the subtraction below cannot wrap.
    if (tail.size() > kMostName / 2 && head.size() + tail.size() > kMostName)
        tail = "~" + tail.substr(tail.size() - kMostName / 2 + 1);
    if (head.size() + tail.size() > kMostName)
        head.resize(kMostName - tail.size());
    // Not within a character: UTF-8's continuation bytes go with the cut.
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80)
        head.pop_back();
    if (!head.empty() && (static_cast<unsigned char>(head.back()) & 0x80) != 0)
        head.pop_back();
    return workbook.substr(0, slash) + head + tail;
}

WorkbookCopies::WorkbookCopies(RunSheets& sheets, const std::string& workbook, const RunPath& run, Told told,
                               Clock now)
    : m_sheets(sheets), m_told(std::move(told)), m_now(std::move(now)), m_path(copypath(workbook, run, ".ods")), m_heldPath(copypath(workbook, run, ".fods")),
      m_heldXlsxPath(copypath(workbook, run, ".xlsx")), m_last(m_now())
{
}

std::string WorkbookCopies::Replaced() const
{
    std::string earlier;
    // lstat does not follow links, so a link whose target is gone is named as well.
    for (const std::string& path : {m_path, m_heldPath, m_heldXlsxPath})
        if (struct stat st{}; ::lstat(path.c_str(), &st) == 0)
            earlier += (earlier.empty() ? "\"" : " and \"") + path + "\"";
    return earlier;
}

bool WorkbookCopies::Keep(const char* when)
{
    // Set before the attempt, so that after a failure KeepWhenDue waits the full interval too;
    // m_rowsAtLast stays, so the rows still count as new.
    m_last = m_now();
    std::string why;
    if (!m_sheets.StoreCopy(m_path, why)) {
        logevent(std::string("no copy of the workbook at ") + when + ": " + why);
        m_failure = why;
        return false;
    }
    m_failure.clear();
    m_rowsAtLast = m_sheets.RowsWritten();
    m_madeAt = isotime(std::chrono::system_clock::now()).substr(11, 8);
    logevent(std::string("copy of the workbook at ") + when + ": " + m_path);
    m_told("Copy", m_path, "the workbook at " + m_madeAt + ", " + rowcount(m_rowsAtLast));
    return true;
}

void WorkbookCopies::KeepIfNewRows(const char* when)
{
    if (m_sheets.RowsWritten() > m_rowsAtLast)
        Keep(when);
}

void WorkbookCopies::KeepWhenDue()
{
    // An interval without new rows leaves m_last alone, so a row written after it is copied at the
    // next call.
    if (m_now() - m_last >= kCopyEvery)
        KeepIfNewRows("a wait");
}

std::vector<RunOutcome::Held> WorkbookCopies::KeepHeld()
{
    const int32_t rows = m_sheets.FinishedRows();
    if (rows == 0)
        return {};
    // The office's own flat format, and one that Excel opens too: each is
    // kept where the other could not be written.
    const std::vector<FlatSheet> cells = m_sheets.HeldCells();
    const std::string at = isotime(std::chrono::system_clock::now()).substr(11, 8) + ", " + rowcount(rows);
    struct Format {
        const std::string* path;
        bool (*write)(const std::string&, const std::vector<FlatSheet>&, std::string&);
        const char* what;
    };
    std::vector<RunOutcome::Held> held;
    for (const auto& [path, write, what] : {Format{&m_heldPath, &writeflatods, "LibreOffice"},
                                            Format{&m_heldXlsxPath, &writexlsx, "Excel"}}) {
        std::string why;
        if (write(*path, cells, why)) {
            logevent("copy of the rows held: " + *path);
            m_told("Kept rows", *path, at + ", for " + what);
        } else {
            logevent("no copy of the rows held in " + *path + ": " + why);
        }
        // A format that failed gets its entry too, with the reason, so the caller sees both.
        held.push_back({*path, why});
    }
    return held;
}
