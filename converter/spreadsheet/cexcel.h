#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ccells.h"
#include "messagebox.h"
#include "spreadsheetserver.h"

// The connection to the spreadsheet server for one conversion run.
class CExcel {
public:
    // `refused`: calls into the server are refused once it says so (a
    // conversion the dialog let go).
    CExcel(sheet::SpreadsheetServer& server, MessageBoxFn messageBox, std::string appTitle,
           std::function<bool()> refused = {});
    virtual ~CExcel();
    CExcel(const CExcel&) = delete;
    CExcel& operator=(const CExcel&) = delete;

    // False when the connection failed; the user has been told and it is closed.
    bool Connect(const std::string& xlsPath, const std::string& sheet1, const std::string& sheet2);
    // These raise sheet::ServerLost when the server is gone; every other
    // failure is told here.
    void ClearSheets();
    void SetManualCalculation(bool manual);
    // Lets go of the server's objects; quiet when the server is gone.
    void Close();
    // The workbook holds changes not saved to its file; none when not
    // connected, or when the server cannot tell.
    std::optional<bool> Modified();
    // A copy of the workbook at path, whole or not at all; false with why when
    // none was made. A lost server or a closed workbook goes to the caller.
    bool StoreCopy(const std::string& path, std::string& why);

    // An error box with the application title, for this connection and its writers.
    void ShowError(const std::string& text) const;
    static std::vector<std::string> SplitPath(const std::string& path);

    // The two target sheets, channel 0's and channel 1's.
    CCells& Cells1() { return m_cells1; }
    CCells& Cells2() { return m_cells2; }

private:
    void OpenWorkbook(const std::string& xlsPath, const std::string& sheet1, const std::string& sheet2);
    std::string GetName(const sheet::Handle& holder);
    int32_t FindOpenWorkbook(int32_t count, const std::string& xlsPath);
    void ClearArea();
    sheet::Handle AddSheet(int32_t lastIndex, const std::string& name);

    bool m_openRefused = false; // the server refused to open the workbook
    MessageBoxFn m_messageBox;
    std::string m_appTitle;
    sheet::Handle m_app, m_workbooks, m_workbook, m_sheets, m_sheet1, m_sheet2;
    ServerGate m_server; // before the sheets, which call through it
    CCells m_cells1;
    CCells m_cells2;
};
