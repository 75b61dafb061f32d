#pragma once
// LibreOffice Calc over UNO as the spreadsheet server.
#include <memory>

#include "officesettings.h"
#include "spreadsheetserver.h"

// Loads the UNO runtime once per process. False when it cannot be loaded.
// The program must ignore SIGPIPE: the bridge writes to the office's pipe, and
// when the office dies, SIGPIPE's default action would end the program instead
// of failing the call.
bool InitializeOfficeBridge();

class OfficeServer : public sheet::SpreadsheetServer {
public:
    explicit OfficeServer(OfficeSettings settings = OfficeSettings::FromEnvironment());
    ~OfficeServer() override;

    bool IsInstalled() override;
    std::string Searched() override;
    sheet::Handle GetActiveObject() override;
    sheet::Handle StartServer() override;
    sheet::Handle Workbooks(const sheet::Handle& app) override;
    int32_t Count(const sheet::Handle& collection) override;
    sheet::Handle Item(const sheet::Handle& collection, int32_t index) override;
    std::string Name(const sheet::Handle& object) override;
    std::string FullName(const sheet::Handle& workbook) override;
    bool ReadOnly(const sheet::Handle& workbook) override;
    bool Modified(const sheet::Handle& workbook) override;
    void StoreCopy(const sheet::Handle& workbook, const std::string& path) override;
    void CutStuckCall(std::chrono::milliseconds age) override;
    void Activate(const sheet::Handle& object) override;
    sheet::Handle Open(const sheet::Handle& workbooks, const std::string& path) override;
    void SetVisible(const sheet::Handle& app) override;
    sheet::Handle Sheets(const sheet::Handle& workbook) override;
    void AddWorksheetAfter(const sheet::Handle& sheets, const sheet::Handle& after) override;
    void SetName(const sheet::Handle& sheet, const std::string& name) override;
    sheet::Handle Cells(const sheet::Handle& sheet) override;
    void SetCell(const sheet::Handle& range, int32_t row, int32_t column, const sheet::CellValue& value) override;
    void SetBlocks(const sheet::Handle& range, const std::vector<sheet::CellBlock>& blocks) override;
    void ClearCells(const sheet::Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns) override;
    sheet::RowSpan RowsWithContent(const sheet::Handle& range, int32_t row, int32_t column, int32_t rows,
                                   int32_t columns) override;
    void SetCalculation(const sheet::Handle& app, int32_t mode) override;
    int32_t Type(const sheet::Handle& sheet) override;
    void EnableCalculation(const sheet::Handle& sheet) override;

private:
    struct Office; // the connection to the office and what it knows of it
    std::unique_ptr<Office> m_office;
};
