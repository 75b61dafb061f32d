/*
 * Keeps an office server in memory: workbooks and sheets are shared objects, and the handles given
 * out are untyped pointers to a small tagged record that refers to them. A method checks the
 * handle's kind through obj(), passes through call(), which locks, logs and runs the test's hook,
 * and then reads or changes the shared objects. Because the hook comes before the effect, a test
 * can throw from it to make a call fail with nothing changed, or alter the state the call is about
 * to see.
 */
#include "fakeserver.h"

#include <fstream>

#include <algorithm>
#include <stdexcept>

using namespace sheet;

namespace {

// The kind tells which pointers are set: none for App and Books, the book for Book and Sheets,
// both for Sheet and Range. Sharing ownership keeps a book or sheet alive as long as a handle
// refers to it.
struct Obj {
    enum Kind { App, Books, Book, Sheets, Sheet, Range } kind;
    std::shared_ptr<FakeBook> book;
    std::shared_ptr<FakeSheet> sheet;
};

Handle make(Obj::Kind kind, std::shared_ptr<FakeBook> book = {}, std::shared_ptr<FakeSheet> sheet = {})
{
    return std::make_shared<Obj>(Obj{kind, std::move(book), std::move(sheet)});
}

// Misuse of a handle raises std::logic_error rather than ServerError, so it stands apart from a
// failure of the server. The reference returned points into the handle's own record and lasts no
// longer than the handle.
Obj& obj(const Handle& h, Obj::Kind kind)
{
    if (!h)
        throw std::logic_error("call through an empty handle");
    // The handle carries no type, so this cast relies on its having come from make(); the kind is
    // then the one check on what it refers to.
    auto& o = *static_cast<Obj*>(h.get());
    if (o.kind != kind)
        throw std::logic_error("wrong kind of object");
    return o;
}

} // namespace

std::shared_ptr<FakeBook> fakebook(const std::string& name, const std::vector<std::string>& sheets)
{
    auto book = std::make_shared<FakeBook>();
    book->name = name;
    book->path = name; // relative: the same file as the job's relative path
    for (const auto& s : sheets)
        book->sheets.push_back(std::make_shared<FakeSheet>(FakeSheet{s, {}}));
    // The first sheet starts out active, and a book without sheets has no active one.
    book->active = book->sheets.empty() ? nullptr : book->sheets.front();
    return book;
}

// Looks by exact name and takes the first match; with two books of one name, the search goes on to
// the second when the first lacks the sheet.
FakeSheet& FakeServer::sheetnamed(const std::string& book, const std::string& name)
{
    for (auto& b : books)
        if (b->name == book)
            for (auto& s : b->sheets)
                if (s->name == name)
                    return *s;
    throw std::logic_error("no sheet " + name);
}

// Counts single-cell writes by the start of their log entry, including those the hook refused, as
// the entry is made first. SetBlocks and ClearCells are not counted.
size_t FakeServer::writes() const
{
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("SetCell", 0) == 0; }));
}

// The caller keeps the returned lock until it ends, so its effect belongs to the same locked
// section as its log entry. The mutex is recursive so that a hook may itself call the server from
// the same thread. If the hook throws, the entry stays in the log and the lock is released.
std::unique_lock<std::recursive_mutex> FakeServer::call(const std::string& entry)
{
    std::unique_lock held(m_calls);
    log.push_back(entry);
    if (before)
        before(entry);
    return held;
}

bool FakeServer::IsInstalled() { const auto held = call("IsInstalled"); return installed; }

Handle FakeServer::GetActiveObject()
{
    const auto held = call("GetActiveObject");
    // An empty handle, not an exception, tells the caller that no server is running.
    return running ? make(Obj::App) : Handle{};
}

Handle FakeServer::StartServer()
{
    const auto held = call("StartServer");
    if (!startFailure.empty())
        throw StatusFailure(startFailure);
    running = true;
    return make(Obj::App);
}

Handle FakeServer::Workbooks(const Handle& app) { obj(app, Obj::App); const auto held = call("Workbooks"); return make(Obj::Books); }

int32_t FakeServer::Count(const Handle& c)
{
    const auto held = call("Count");
    auto& o = *static_cast<Obj*>(c.get());
    return static_cast<int32_t>(o.kind == Obj::Books ? books.size() : obj(c, Obj::Sheets).book->sheets.size());
}

// Indexes count from 1, as in the office. An index of 0 becomes the largest size_t after the
// subtraction, so at() throws instead of reading outside the list.
Handle FakeServer::Item(const Handle& c, int32_t index)
{
    const auto held = call("Item " + std::to_string(index));
    auto& o = *static_cast<Obj*>(c.get());
    if (o.kind == Obj::Books)
        return make(Obj::Book, books.at(static_cast<size_t>(index - 1)));
    // The book travels with the sheet, so that a range made from it later can mark that book as
    // modified.
    return make(Obj::Sheet, o.book, obj(c, Obj::Sheets).book->sheets.at(static_cast<size_t>(index - 1)));
}

std::string FakeServer::Name(const Handle& h)
{
    const auto held = call("Name");
    auto& o = *static_cast<Obj*>(h.get());
    return o.kind == Obj::Book ? o.book->name : obj(h, Obj::Sheet).sheet->name;
}

std::string FakeServer::FullName(const Handle& h)
{
    const auto held = call("FullName");
    return obj(h, Obj::Book).book->path;
}

bool FakeServer::ReadOnly(const Handle& h)
{
    const auto held = call("ReadOnly");
    return obj(h, Obj::Book).book->readOnly;
}

bool FakeServer::Modified(const Handle& h)
{
    const auto held = call("Modified");
    return obj(h, Obj::Book).book->modified;
}

// The fake keeps no files of its own: a copy is refused, as a server that
// cannot write there would refuse it.
void FakeServer::StoreCopy(const Handle& h, const std::string& path)
{
    const auto held = call("StoreCopy");
    obj(h, Obj::Book);
    if (!makesCopies)
        throw ServerError("This server makes no copies");
    std::ofstream(path) << "a copy";
}

// Activating a sheet changes the active sheet of its own book and leaves activeBook as it was.
void FakeServer::Activate(const Handle& h)
{
    const auto held = call("Activate");
    auto& o = *static_cast<Obj*>(h.get());
    if (o.kind == Obj::Book)
        activeBook = o.book;
    else
        obj(h, Obj::Sheet).book->active = o.sheet;
}

Handle FakeServer::Open(const Handle& workbooks, const std::string& path)
{
    obj(workbooks, Obj::Books);
    const auto held = call("Open " + path);
    const auto file = files.find(path);
    if (file == files.end())
        throw ServerError("Unsupported URL <file://" + path + ">: \"type detection failed\"");
    // For "/data/run.xls" the name becomes "run.xls". Without a slash rfind gives npos, and npos +
    // 1 wraps to 0, so the whole path is the name.
    books.push_back(fakebook(path.substr(path.rfind('/') + 1), file->second));
    // Replaces the bare name that fakebook() put there, so FullName returns the path the book was
    // opened by.
    books.back()->path = path;
    return make(Obj::Book, books.back());
}

void FakeServer::SetVisible(const Handle& app) { obj(app, Obj::App); const auto held = call("SetVisible"); visible = true; }

Handle FakeServer::Sheets(const Handle& workbook) { const auto held = call("Sheets"); return make(Obj::Sheets, obj(workbook, Obj::Book).book); }

void FakeServer::AddWorksheetAfter(const Handle& sheets, const Handle& after)
{
    const auto held = call("AddWorksheetAfter");
    auto& list = obj(sheets, Obj::Sheets).book->sheets;
    const auto at = std::find(list.begin(), list.end(), obj(after, Obj::Sheet).sheet);
    // The default name uses the count before the insertion: in a book of two sheets the new one is
    // "Sheet3". The sheet given as after must belong to this book.
    list.insert(at + 1, std::make_shared<FakeSheet>(FakeSheet{"Sheet" + std::to_string(list.size() + 1), {}}));
}

void FakeServer::SetName(const Handle& s, const std::string& name) { const auto held = call("SetName " + name); obj(s, Obj::Sheet).sheet->name = name; }

Handle FakeServer::Cells(const Handle& s)
{
    const auto held = call("Cells");
    auto& o = obj(s, Obj::Sheet);
    return make(Obj::Range, o.book, o.sheet);
}

// A refused write leaves both the cell and the modified flag untouched, since the hook throws
// before either is set.
void FakeServer::SetCell(const Handle& range, int32_t row, int32_t column, const CellValue& value)
{
    auto& o = obj(range, Obj::Range);
    const auto held = call("SetCell " + o.sheet->name + " " + std::to_string(row) + " " + std::to_string(column));
    o.sheet->cells[{row, column}] = value;
    o.book->modified = true;
}

// A whole batch makes one log entry, such as "SetBlocks Foglio1 2,1:1x3" for one row of three
// cells starting at row 2, column 1.
void FakeServer::SetBlocks(const Handle& range, const std::vector<CellBlock>& blocks)
{
    auto& o = obj(range, Obj::Range);
    std::string entry = "SetBlocks " + o.sheet->name;
    for (const CellBlock& b : blocks)
        entry += " " + std::to_string(b.row) + "," + std::to_string(b.column) + ":" + std::to_string(b.rows) + "x" +
                 std::to_string(b.columns);
    const auto held = call(entry);
    for (const CellBlock& b : blocks) {
        if (b.values.size() != static_cast<size_t>(b.rows * b.columns))
            throw std::logic_error("a block needs one value per cell");
        // Values lie row by row: in a block of 2 rows and 3 columns, the cell at r = 1, c = 2
        // takes value 1 * 3 + 2 = 5, the last of six.
        for (int32_t r = 0; r < b.rows; ++r)
            for (int32_t c = 0; c < b.columns; ++c)
                o.sheet->cells[{b.row + r, b.column + c}] = b.values[static_cast<size_t>(r * b.columns + c)];
    }
    o.book->modified = true;
}

void FakeServer::ClearCells(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    auto& o = obj(range, Obj::Range);
    const auto held = call("ClearCells " + o.sheet->name + " " + std::to_string(row) + " " + std::to_string(column) +
                           " " + std::to_string(rows) + " " + std::to_string(columns));
    // Cleared cells read as the empty text that a per-cell clear leaves.
    for (int32_t r = row; r < row + rows; ++r)
        for (int32_t c = column; c < column + columns; ++c)
            o.sheet->cells[{r, c}] = std::string();
    o.book->modified = true;
}

RowSpan FakeServer::RowsWithContent(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    auto& o = obj(range, Obj::Range);
    const auto held = call("RowsWithContent " + o.sheet->name + " " + std::to_string(row) + " " +
                           std::to_string(column) + " " + std::to_string(rows) + " " + std::to_string(columns));
    RowSpan span;
    for (const auto& [at, value] : o.sheet->cells) {
        const auto* text = std::get_if<std::string>(&value);
        const bool inside = at.first >= row && at.first < row + rows && at.second >= column && at.second < column + columns;
        // Empty text, which is what ClearCells leaves behind, does not count as content; a value
        // that is not text does. With no such cell the span stays as it was constructed.
        if (inside && !(text && text->empty()))
            span += RowSpan{at.first, at.first};
    }
    return span;
}

void FakeServer::SetCalculation(const Handle& app, int32_t mode)
{
    obj(app, Obj::App);
    const auto held = call("SetCalculation " + std::to_string(mode));
    calculation = mode;
}

int32_t FakeServer::Type(const Handle& s) { obj(s, Obj::Sheet); const auto held = call("Type"); return kWorksheet; }

// Counts the calls without noting the sheet, so a test can compare the total with the number of
// sheets.
void FakeServer::EnableCalculation(const Handle& s) { obj(s, Obj::Sheet); const auto held = call("EnableCalculation"); ++enabled; }
