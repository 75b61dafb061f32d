#include "cexcel.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <stdexcept>

#include "failuretext.h"
#include "retry.h"
#include "sheetwriters.h"
#include "wholefile.h"

using namespace sheet;

namespace {

// A failure whose message box has already been shown.
struct AlreadyReported {};

bool samename(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Why the office will not let us write, and what the user can do about it.
std::string readonlytext(const std::string& xlsPath)
{
    const std::string path = trim(xlsPath);
    // Each cause with the remedy that reaches it: a file's permissions are not
    // changed by closing it in the office.
    if (::access(path.c_str(), W_OK) != 0)
        return "The workbook \"" + path + "\" is read-only: the file is not writable for you (" +
               std::strerror(errno) + "). Nothing was written. Make the file writable, or choose a workbook of your " +
               "own, then press Start again.";
    return "The workbook \"" + path + "\" is read-only: the office opened it read-only (it may be open read-only " +
           "already, or held by another program). Nothing was written. Close it in the office, then press Start again.";
}

// Under the office's own failure texts, which scripts and users know, a line that says what to do.
constexpr char kProgramAdvice[] =
    "Install LibreOffice Calc, or name the office program to start in TALLYFOLD_OFFICE_PROGRAM.";

std::string missingfileadvice(const std::string& xlsPath)
{
    const std::string path = trim(xlsPath);
    if (path.empty() || ::access(path.c_str(), F_OK) == 0)
        return {};
    return "The workbook " + path + " does not exist, and Gridmule never creates one: create it in the office, or "
           "correct File xls.";
}

} // namespace

CExcel::CExcel(SpreadsheetServer& server, MessageBoxFn messageBox, std::string appTitle, std::function<bool()> refused)
    : m_messageBox(std::move(messageBox)), m_appTitle(std::move(appTitle)), m_server(server, std::move(refused)),
      m_cells1(m_server), m_cells2(m_server)
{
}

CExcel::~CExcel() = default;

void CExcel::ShowError(const std::string& text) const { m_messageBox(m_appTitle, text, MsgIcon::Error); }

std::vector<std::string> CExcel::SplitPath(const std::string& path)
{
    const std::string text = trim(path);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '/')
            continue;
        if (i == 0 && text.size() > 1 && text[1] == '/') {
            parts.push_back("/");
            start = 2;
            i = 1;
            continue;
        }
        parts.push_back(trim(text.substr(start, i - start)));
        start = i + 1;
    }
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

std::string CExcel::GetName(const Handle& holder) { return holder ? m_server->Name(holder) : std::string(); }

Handle CExcel::AddSheet(int32_t lastIndex, const std::string& name)
{
    {
        const Handle last = m_server->Item(m_sheets, lastIndex);
        m_server->AddWorksheetAfter(m_sheets, last);
    }
    Handle added = m_server->Item(m_sheets, lastIndex + 1);
    m_server->SetName(added, name);
    m_server->Activate(added);
    return added;
}

void CExcel::OpenWorkbook(const std::string& xlsPath, const std::string& sheet1, const std::string& sheet2)
{
    if (!m_server->IsInstalled()) {
        ShowError("Server not found\r\nLooked for " + m_server->Searched() + ".\r\n" + kProgramAdvice);
        throw AlreadyReported{};
    }
    m_app = m_server->GetActiveObject();
    if (!m_app) {
        try {
            m_app = m_server->StartServer();
        } catch (const ServerFailure& e) {
            ShowError("Server not found:\r\n" + std::string(e.what()).substr(0, 254) + "\r\n" + kProgramAdvice);
            throw AlreadyReported{};
        }
    }
    m_workbooks = m_server->Workbooks(m_app);
    const int32_t n = m_server->Count(m_workbooks);

    const std::vector<std::string> parts = SplitPath(xlsPath);
    if (n > 0 && parts.empty())
        throw std::invalid_argument("the workbook path names no file");
    const int32_t open = n > 0 ? FindOpenWorkbook(n, xlsPath) : 0;
    if (open > 0) {
        m_workbook = m_server->Item(m_workbooks, open);
        m_server->Activate(m_workbook);
    } else {
        m_openRefused = true;
        m_workbook = m_server->Open(m_workbooks, xlsPath);
        m_openRefused = false;
        m_server->Activate(m_workbook);
        m_server->SetVisible(m_app);
    }
    // Before anything is written: a read-only workbook takes some writes and
    // refuses others, which would pass for a finished conversion.
    if (m_server->ReadOnly(m_workbook)) {
        ShowError(readonlytext(xlsPath));
        throw AlreadyReported{};
    }

    m_sheets = m_server->Sheets(m_workbook);
    const int32_t m = m_server->Count(m_sheets);
    int32_t index1 = 0, index2 = 0;
    for (int32_t i = 1; i <= m; ++i) {
        const Handle s = m_server->Item(m_sheets, i);
        const std::string name = GetName(s);
        if (samename(name, sheet1)) {
            m_server->Activate(s);
            index1 = i;
        } else if (!sheet2.empty() && samename(name, sheet2)) {
            index2 = i;
        }
    }
    m_sheet1 = index1 ? m_server->Item(m_sheets, index1) : AddSheet(m, sheet1);
    if (!sheet2.empty())
        m_sheet2 = index2 ? m_server->Item(m_sheets, index2) : AddSheet(m, sheet2);

    m_cells1.Attach(m_server->Cells(m_sheet1), GetName(m_sheet1));
    if (!sheet2.empty())
        m_cells2.Attach(m_server->Cells(m_sheet2), GetName(m_sheet2));
    SetManualCalculation(true);
}

// The open workbook of the job's file: only the one at the same path. Another
// folder's workbook of the same file name is someone else's results; taking
// it over would clear and overwrite them while the named file stays unopened.
// The workbook open in the server whose file is the job's, under whatever
// name: the same file (hard links and symlinks meet), or the same canonical
// path where no file is there to ask.
int32_t CExcel::FindOpenWorkbook(int32_t count, const std::string& xlsPath)
{
    std::error_code error;
    const auto wanted = std::filesystem::weakly_canonical(trim(xlsPath), error);
    if (error)
        return 0;
    for (int32_t i = 1; i <= count; ++i) {
        const Handle workbook = m_server->Item(m_workbooks, i);
        const std::string path = m_server->FullName(workbook);
        if (path.empty())
            continue;
        std::error_code ignored;
        const bool same = std::filesystem::exists(path, ignored) && std::filesystem::exists(wanted, ignored)
                              ? std::filesystem::equivalent(path, wanted, ignored)
                              : std::filesystem::weakly_canonical(path, ignored) == wanted;
        if (same)
            return i;
    }
    return 0;
}

bool CExcel::Connect(const std::string& xlsPath, const std::string& sheet1, const std::string& sheet2)
{
    m_openRefused = false;
    try {
        OpenWorkbook(xlsPath, sheet1, sheet2);
        return true;
    } catch (const AlreadyReported&) {
        Close();
    } catch (const ServerFailure& e) {
        const std::string text = failuretext("Excel Error", e);
        // A workbook that could not be opened may simply not be there: that,
        // and what to do, comes before the office's own words.
        const std::string advice = m_openRefused ? missingfileadvice(xlsPath) : std::string();
        Close();
        ShowError(advice.empty() ? text : advice + "\r\n\r\n" + text);
    } catch (...) {
        // Any other failure, a path that names no file among them: the bare text.
        ShowError("Excel Error");
        Close();
    }
    return false;
}

void CExcel::SetManualCalculation(bool manual)
{
    try {
        if (manual) {
            if (m_app)
                m_server->SetCalculation(m_app, kCalculationManual);
            return;
        }
        if (m_app)
            m_server->SetCalculation(m_app, kCalculationAutomatic);
        if (!m_sheets)
            return;
        const int32_t count = m_server->Count(m_sheets);
        for (int32_t i = 1; i <= count; ++i) {
            const Handle s = m_server->Item(m_sheets, i);
            if (m_server->Type(s) == kWorksheet)
                m_server->EnableCalculation(s);
        }
    } catch (const ServerLost&) {
        throw;
    } catch (const ServerFailure& e) {
        ShowError(failuretext("Excel Error", e));
    } catch (...) {
        ShowError("Excel Error");
    }
}

void CExcel::ClearSheets()
{
    RetryThreeTimes([this](const std::string& text) { ShowError(text); }, "Excel Error", [this] { ClearArea(); });
}

void CExcel::ClearArea()
{
    ClearBoth(m_cells1, m_cells2, kClearedRows, kClearedColumns);
}

std::optional<bool> CExcel::Modified()
{
    if (!m_workbook)
        return std::nullopt;
    try {
        return m_server->Modified(m_workbook);
    } catch (const ServerFailure&) {
        return std::nullopt; // asked only to tell the user; the run is over
    }
}

bool CExcel::StoreCopy(const std::string& path, std::string& why)
{
    if (!m_workbook) {
        why = "no workbook";
        return false;
    }
    // The office writes into a folder of our own beside the copy, which no
    // one else can have planted a name in, and the copy takes its name only
    // once whole: a copy cut short (a full disk, the office killed) never
    // stands under it, and what the office leaves there goes with the folder.
    const PrivateFolder folder(path);
    if (!folder.Made()) {
        why = folder.Why();
        return false;
    }
    const std::string made = folder.File("copy.ods");
    try {
        m_server->StoreCopy(m_workbook, made);
    } catch (const ServerLost&) {
        throw; // the office itself is gone: told where that is told
    } catch (const ServerFailure& e) {
        why = e.what();
        return false;
    }
    return wholefile::Place(made, path, why);
}

void CExcel::Close()
{
    try {
        SetManualCalculation(false);
    } catch (const ServerLost&) {
        // told where it was found
    }
    // Releasing a reference is local to this process and cannot fail.
    m_cells1.Release();
    m_cells2.Release();
    m_sheet1.reset();
    m_sheet2.reset();
    m_sheets.reset();
    m_workbook.reset();
    m_workbooks.reset();
    m_app.reset();
}
