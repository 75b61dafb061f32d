#pragma once
// An in-memory spreadsheet server for unit tests of the connection's logic.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spreadsheetserver.h"

struct FakeSheet {
    std::string name;
    std::map<std::pair<int32_t, int32_t>, sheet::CellValue> cells; // (row, column)
};

struct FakeBook {
    std::string name;
    std::string path; // "" for a workbook opened by name only
    bool readOnly = false;
    bool modified = false; // a cell was written since it was opened
    std::vector<std::shared_ptr<FakeSheet>> sheets;
    std::shared_ptr<FakeSheet> active;
};

class FakeServer : public sheet::SpreadsheetServer {
public:
    // The state a test arranges and inspects.
    bool installed = true;
    std::string searched = "/opt/office/soffice";
    bool running = true;
    std::string startFailure;                  // non-empty: StartServer fails with this text
    bool makesCopies = false;                  // StoreCopy writes a file (else it fails, as it says)
    std::vector<std::shared_ptr<FakeBook>> books;
    std::map<std::string, std::vector<std::string>> files; // path -> sheet names of a file that can be opened
    int32_t calculation = sheet::kCalculationAutomatic;
    int enabled = 0;                           // EnableCalculation calls
    bool visible = false;
    std::shared_ptr<FakeBook> activeBook;
    std::vector<std::string> log;              // every call: "Count", "Item 3", "SetCell 1 1", ...
    // Called before every operation with its log entry; a test throws from it to fail that call.
    std::function<void(const std::string&)> before;

    FakeSheet& sheetnamed(const std::string& book, const std::string& name);
    // Held while a test reads what a running worker writes.
    std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(m_calls); }
    size_t writes() const;

    bool IsInstalled() override;
    std::string Searched() override { return searched; }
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
    void CutStuckCall(std::chrono::milliseconds) override {} // its calls never hang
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
    // Logs the call and holds the server for it: an abandoned worker and the
    // next one may call at the same time.
    std::unique_lock<std::recursive_mutex> call(const std::string& entry);
    std::recursive_mutex m_calls;
};

std::shared_ptr<FakeBook> fakebook(const std::string& name, const std::vector<std::string>& sheets);
