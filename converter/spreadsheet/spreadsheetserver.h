#pragma once
// The operations that the converter needs of a spreadsheet server, and nothing
// more. A Handle is one reference to an object in the server (application,
// workbook collection, workbook, sheet collection, sheet, cell range); the
// reference is released when the last copy of the handle goes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sheet {

using Handle = std::shared_ptr<void>;

// An empty text, a double (delays, statistics) or a 32-bit integer (bins, counts).
using CellValue = std::variant<std::string, double, int32_t>;

inline constexpr int32_t kCalculationManual = -4135;
inline constexpr int32_t kCalculationAutomatic = -4105;
inline constexpr int32_t kWorksheet = -4167;

// A call into the server failed; what() says why, for the user.
struct ServerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server refused a call and said why.
struct ServerError : ServerFailure {
    using ServerFailure::ServerFailure;
};

// A call failed without a description of its own (a broken connection, a bare
// refusal); what() is the bridge's or the system's text for it.
struct StatusFailure : ServerFailure {
    using ServerFailure::ServerFailure;
};

// The connection to the server is gone (the server ended, or stopped answering
// and was cut off): no further call of this connection can succeed, so none is
// retried or done another way, and the conversion ends with one message.
struct ServerLost : StatusFailure {
    using StatusFailure::StatusFailure;
};

// The workbook was closed in the server (the user's Close, Don't Save): the
// server runs on, but nothing can be written into that workbook any more, so
// the conversion ends as for a lost server, with its own message.
struct WorkbookClosed : ServerLost {
    using ServerLost::ServerLost;
};

// A sheet the run writes into was deleted or renamed in the server: the part
// of the workbook the run needs is gone as surely as a closed workbook, and
// no retry brings it back (a write there would land in its neighbour).
struct SheetGone : WorkbookClosed {
    using WorkbookClosed::WorkbookClosed;
};

// The first and last rows of some cells that hold something; 0 and 0 for none.
struct RowSpan {
    int32_t first = 0, last = 0;
    bool empty() const { return first == 0; }
    RowSpan& operator+=(const RowSpan& other)
    {
        if (!other.empty()) {
            first = empty() || other.first < first ? other.first : first;
            last = other.last > last ? other.last : last;
        }
        return *this;
    }
};

// rows x columns cells from (row, column), values row by row.
struct CellBlock {
    int32_t row, column, rows, columns;
    std::vector<CellValue> values;
};

class SpreadsheetServer {
public:
    virtual ~SpreadsheetServer() = default;

    virtual bool IsInstalled() = 0;                         // the server's class can be found
    virtual std::string Searched() = 0;                     // where its program was looked for, for a message
    virtual Handle GetActiveObject() = 0;                   // the running server's application, or empty
    virtual Handle StartServer() = 0;                       // a new, running server's application
    virtual Handle Workbooks(const Handle& app) = 0;
    virtual int32_t Count(const Handle& collection) = 0;    // workbooks or sheets
    virtual Handle Item(const Handle& collection, int32_t index) = 0; // from 1
    virtual std::string Name(const Handle& workbookOrSheet) = 0;
    virtual std::string FullName(const Handle& workbook) = 0; // its file's path, "" when it has none
    virtual bool ReadOnly(const Handle& workbook) = 0;        // the server will not let it be changed
    virtual bool Modified(const Handle& workbook) = 0;        // it holds changes not saved to its file
    // From any thread, after Stop: a call that has waited for the server longer
    // than `age` is cut, and the server that does not answer is left behind
    // (later calls fail as for a lost server).
    virtual void CutStuckCall(std::chrono::milliseconds age) = 0;
    // A copy of the workbook as it is now, written to path as an OpenDocument
    // spreadsheet; the workbook's own file, name and unsaved changes stay.
    virtual void StoreCopy(const Handle& workbook, const std::string& path) = 0;
    virtual void Activate(const Handle& workbookOrSheet) = 0;
    // The workbook opened: never found again by its place in the list, where a
    // workbook that someone else opens at the same moment may stand.
    virtual Handle Open(const Handle& workbooks, const std::string& path) = 0;
    virtual void SetVisible(const Handle& app) = 0;
    virtual Handle Sheets(const Handle& workbook) = 0;
    virtual void AddWorksheetAfter(const Handle& sheets, const Handle& after) = 0;
    virtual void SetName(const Handle& sheet, const std::string& name) = 0;
    virtual Handle Cells(const Handle& sheet) = 0;
    virtual void SetCell(const Handle& range, int32_t row, int32_t column, const CellValue& value) = 0;
    // Blocks of cells on the range's sheet, in as few round trips as the server allows.
    virtual void SetBlocks(const Handle& range, const std::vector<CellBlock>& blocks) = 0;
    // Empties rows x columns cells from (row, column) of the range's sheet in one call.
    virtual void ClearCells(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns) = 0;
    // The rows, among rows x columns cells from (row, column), of cells that
    // hold a value, a text, a date or a formula.
    virtual RowSpan RowsWithContent(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns) = 0;
    virtual void SetCalculation(const Handle& app, int32_t mode) = 0;
    virtual int32_t Type(const Handle& sheet) = 0;
    virtual void EnableCalculation(const Handle& sheet) = 0;
};

} // namespace sheet
