#include "officeserver.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/chart/XChartDataArray.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <osl/process.h>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include "callwatchdog.h"
#include "eventlog.h"
#include "lockhandler.h"
#include "numbergrid.h"
#include "officeconnect.h"
#include "officeprocess.h"
#include "officetext.h"
#include "stalelock.h"
#include "stripes.h"

namespace css = com::sun::star;
using css::uno::Reference;
using rtl::OUString;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using namespace sheet;
using office::ou;
using office::utf8;

namespace {

// Learns that a document went away (closed by the user), so that writes into it
// fail instead of vanishing.
class CloseWatch : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    void SAL_CALL disposing(const css::lang::EventObject&) override { closed = true; }
    std::atomic<bool> closed{false};
};

struct Book {
    Reference<css::frame::XModel> model;
    rtl::Reference<CloseWatch> watch;
};

struct Obj {
    enum Kind { App, Books, Workbook, Sheets, Sheet, Range } kind;
    Reference<css::uno::XInterface> ref;
    Book book;          // the document the object belongs to
    OUString sheetName; // a range: the name of its sheet when it was taken
};

Handle make(Obj::Kind kind, Reference<css::uno::XInterface> ref = {}, Book book = {}, OUString sheetName = {})
{
    return std::make_shared<Obj>(Obj{kind, std::move(ref), std::move(book), std::move(sheetName)});
}

// An object of whatever kind it is; calls that take several kinds look at it.
const Obj& any(const Handle& h)
{
    if (!h)
        throw std::logic_error("no spreadsheet object");
    return *static_cast<const Obj*>(h.get());
}

const Obj& obj(const Handle& h, Obj::Kind kind)
{
    const Obj& o = any(h);
    if (o.kind != kind)
        throw std::logic_error("wrong kind of spreadsheet object");
    return o;
}

template <typename T>
Reference<T> as(const Handle& h, Obj::Kind kind)
{
    return Reference<T>(obj(h, kind).ref, UNO_QUERY_THROW);
}

// rows x columns cells of a sheet from (row, column), counted from 1.
Reference<css::table::XCellRange> area(const Reference<css::uno::XInterface>& sheet, int32_t row, int32_t column,
                                       int32_t rows, int32_t columns)
{
    return Reference<css::table::XCellRange>(sheet, UNO_QUERY_THROW)
        ->getCellRangeByPosition(column - 1, row - 1, column + columns - 2, row + rows - 2);
}

// What a run's cells hold: numbers, dates, texts and formulas, not the user's
// formats or notes.
constexpr sal_Int32 kContent = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                               css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA;

} // namespace

struct OfficeServer::Office {
    OfficeSettings settings;
    Reference<css::lang::XComponent> bridge;
    Reference<css::frame::XDesktop2> desktop;
    std::vector<Book> books;
    Book active;
    pid_t officePid = 0;  // the attached office's process, 0 when unknown
    bool headless = true; // the attached office, whatever our own display is
    std::atomic<bool> cutOff{false};    // the watchdog closed the connection
    std::atomic<bool> cutAtStop{false}; // ... because Stop would not wait for it
    CallWatchdog watchdog;
    office::Stripes stripes; // a connection's containers live in its office

    explicit Office(OfficeSettings s)
        : settings(std::move(s)), watchdog(settings.callTimeout, [this](bool atStop) { CutOff(atStop); })
    {
    }

    // A frozen office never answers, and disposing the bridge does not wake a
    // call that waits for its answer. Shutting the sockets to the office down
    // does: the bridge's reader sees the end and fails the waiting call. Every
    // connection of this process to that office goes, since none can work now.
    void CutOff(bool atStop)
    {
        cutAtStop = atStop;
        cutOff = true;
        for (int fd : office::PipeSockets(settings.pipe))
            ::shutdown(fd, SHUT_RDWR);
        try {
            if (bridge.is())
                bridge->dispose();
        } catch (const css::uno::Exception&) {
            // already gone
        }
    }

    // One call into the office, bounded in time; its failures come back in our terms.
    template <typename F>
    auto Call(F f) -> decltype(f())
    {
        WatchedCall watched(watchdog);
        try {
            return f();
        } catch (const css::lang::DisposedException& e) {
            // Also the calls after the one that ran out of time: they fail
            // because of it, and the user should read why.
            if (watchdog.Expired() || cutOff)
                throw TimedOut();
            throw ServerLost(e.Message.isEmpty() ? "The connection to the office is broken" : office::UserText(e.Message));
        } catch (const css::uno::Exception& e) {
            const std::string text = office::UserText(e.Message);
            if (text.empty())
                throw StatusFailure(utf8(cppu::getCaughtException().getValueTypeName()));
            throw ServerError(text);
        }
    }

    ServerLost TimedOut() const
    {
        if (cutAtStop)
            return ServerLost("The office did not answer at Stop; the connection was closed");
        return ServerLost("The office did not answer within " + std::to_string(settings.callTimeout.count() / 1000) +
                             " s; the connection was closed");
    }

    // A frozen office accepts the connection and then never answers: the
    // attach is bounded like every other call.
    bool Attach()
    {
        office::Connection made;
        std::string refusal;
        {
            WatchedCall watched(watchdog);
            made = office::Connect(settings.pipe, &refusal);
        }
        if (!refusal.empty())
            throw StatusFailure(refusal);
        if (!made.desktop.is() && watchdog.Expired())
            throw TimedOut();
        bridge = made.bridge;
        desktop = made.desktop;
        stripes.Clear();
        if (desktop.is()) {
            cutOff = false; // a new connection
            cutAtStop = false;
            officePid = office::PeerPid(settings.pipe);
            headless = office::IsHeadless(officePid);
            logevent("attached to the office on pipe " + settings.pipe + ": process " + std::to_string(officePid) +
                     (headless ? ", headless" : ", with windows"));
        }
        return desktop.is();
    }

    // The sheet of a range as it was when the range was taken. A removed
    // sheet's object goes on accepting writes, into a neighbouring sheet.
    Reference<css::uno::XInterface> LiveSheet(const Obj& range, bool clearing) const
    {
        if (range.book.watch.is() && range.book.watch->closed)
            throw WorkbookClosed("The workbook has been closed");
        // The object of a removed sheet answers with its neighbour's name.
        const Reference<css::container::XNamed> named(range.ref, UNO_QUERY_THROW);
        if (named->getName() != range.sheetName)
            throw SheetGone("The sheet " + utf8(range.sheetName) + " is no longer in the workbook");
        // Calc ignores a clear on a protected sheet without a word.
        if (clearing && Reference<css::util::XProtectable>(range.ref, UNO_QUERY_THROW)->isProtected())
            throw ServerError("The sheet " + utf8(range.sheetName) + " is protected: its cells cannot be cleared");
        return range.ref;
    }

    Book Watch(const Reference<css::frame::XModel>& model)
    {
        for (const auto& b : books)
            if (b.model == model)
                return b;
        Book b{model, new CloseWatch};
        Reference<css::lang::XComponent>(model, UNO_QUERY_THROW)->addEventListener(Reference<css::lang::XEventListener>(b.watch.get()));
        return b;
    }

    void Refresh()
    {
        std::vector<Reference<css::frame::XModel>> open;
        const auto found = desktop->getComponents()->createEnumeration();
        while (found->hasMoreElements()) {
            const Reference<css::sheet::XSpreadsheetDocument> doc(found->nextElement(), UNO_QUERY);
            if (doc.is())
                open.emplace_back(doc, UNO_QUERY);
        }
        // Known workbooks keep their place; new ones come last.
        std::erase_if(books, [&](const Book& b) { return std::find(open.begin(), open.end(), b.model) == open.end(); });
        for (const auto& model : open)
            if (std::none_of(books.begin(), books.end(), [&](const Book& b) { return b.model == model; }))
                books.push_back(Watch(model));
    }

    Reference<css::frame::XController> Controller(const Book& b) const
    {
        return b.model.is() ? b.model->getCurrentController() : Reference<css::frame::XController>();
    }

    OUString FileUrl(const std::string& path) const
    {
        // The office names files in UTF-8 only: a byte of another encoding
        // would become U+FFFD and name no file.
        OUString wide;
        if (!rtl_convertStringToUString(&wide.pData, path.data(), static_cast<sal_Int32>(path.size()),
                                        RTL_TEXTENCODING_UTF8,
                                        RTL_TEXTTOUNICODE_FLAGS_UNDEFINED_ERROR |
                                            RTL_TEXTTOUNICODE_FLAGS_MBUNDEFINED_ERROR |
                                            RTL_TEXTTOUNICODE_FLAGS_INVALID_ERROR))
            throw ServerError("The path " + office::Escaped(path) +
                              " is not UTF-8 (its name has bytes of another encoding), and the office opens files "
                              "by UTF-8 names only: rename the file or its folder in UTF-8");
        OUString url;
        if (osl::FileBase::getFileURLFromSystemPath(wide, url) != osl::FileBase::E_None)
            throw ServerError("Not a valid file path: " + path);
        if (path.empty() || path[0] != '/') {
            OUString cwd, absolute;
            osl_getProcessWorkingDir(&cwd.pData);
            osl::FileBase::getAbsoluteFileURL(cwd, url, absolute);
            url = absolute;
        }
        return url;
    }
};

OfficeServer::OfficeServer(OfficeSettings settings) : m_office(std::make_unique<Office>(std::move(settings))) {}

OfficeServer::~OfficeServer()
{
    // Only our references go: the office and its documents stay the user's. The
    // bridge is not disposed, since other connections of this process to the same
    // office share its objects; it closes once nothing refers to it, on either
    // side: the office gives back our close listeners only when asked to.
    if (!m_office->cutOff) {
        for (const Book& b : m_office->books) {
            try {
                m_office->Call([&] {
                    Reference<css::lang::XComponent>(b.model, UNO_QUERY_THROW)
                        ->removeEventListener(Reference<css::lang::XEventListener>(b.watch.get()));
                });
            } catch (const ServerFailure&) {
                // the document or the office is gone, and the listener with it
            }
        }
    }
    m_office->books.clear();
    m_office->active = {};
    m_office->desktop.clear();
    m_office->bridge.clear();
}

bool OfficeServer::IsInstalled() { return !m_office->settings.program.empty(); }

std::string OfficeServer::Searched() { return m_office->settings.searched; }

Handle OfficeServer::GetActiveObject() { return m_office->Attach() ? make(Obj::App, m_office->desktop) : Handle{}; }

Handle OfficeServer::StartServer()
{
    if (!InitializeOfficeBridge())
        throw StatusFailure("The UNO runtime of the office cannot be loaded");
    if (!office::StartOffice(m_office->settings))
        throw StatusFailure("Cannot start " + m_office->settings.program);
    logevent("started " + m_office->settings.program + " on pipe " + m_office->settings.pipe);
    const auto deadline = std::chrono::steady_clock::now() + 2 * m_office->settings.callTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_office->Attach())
            return make(Obj::App, m_office->desktop);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw StatusFailure(m_office->settings.program + " did not accept connections on pipe " + m_office->settings.pipe);
}

Handle OfficeServer::Workbooks(const Handle& app)
{
    obj(app, Obj::App);
    return make(Obj::Books);
}

int32_t OfficeServer::Count(const Handle& collection)
{
    return m_office->Call([&] {
        if (any(collection).kind == Obj::Books) {
            m_office->Refresh();
            return static_cast<int32_t>(m_office->books.size());
        }
        return static_cast<int32_t>(as<css::container::XIndexAccess>(collection, Obj::Sheets)->getCount());
    });
}

Handle OfficeServer::Item(const Handle& collection, int32_t index)
{
    return m_office->Call([&] {
        const Obj& c = any(collection);
        if (c.kind == Obj::Books) {
            if (index < 1 || static_cast<size_t>(index) > m_office->books.size())
                throw css::lang::IndexOutOfBoundsException("No workbook " + OUString::number(index));
            const Book& b = m_office->books[static_cast<size_t>(index - 1)];
            return make(Obj::Workbook, b.model, b);
        }
        const auto sheets = as<css::container::XIndexAccess>(collection, Obj::Sheets);
        return make(Obj::Sheet, Reference<css::uno::XInterface>(sheets->getByIndex(index - 1), UNO_QUERY_THROW), c.book);
    });
}

std::string OfficeServer::Name(const Handle& object)
{
    if (any(object).kind == Obj::Workbook) {
        const std::string path = FullName(object);
        return path.substr(path.rfind('/') + 1);
    }
    return m_office->Call([&] { return utf8(as<css::container::XNamed>(object, Obj::Sheet)->getName()); });
}

std::string OfficeServer::FullName(const Handle& workbook)
{
    return m_office->Call([&] {
        // An untitled document has no file name and never matches one.
        const OUString url = obj(workbook, Obj::Workbook).book.model->getURL();
        OUString path;
        if (url.isEmpty() || osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
            return std::string();
        return utf8(path);
    });
}

bool OfficeServer::ReadOnly(const Handle& workbook)
{
    return m_office->Call([&] {
        const Reference<css::frame::XStorable> storable(obj(workbook, Obj::Workbook).book.model, UNO_QUERY_THROW);
        return static_cast<bool>(storable->isReadonly());
    });
}

bool OfficeServer::Modified(const Handle& workbook)
{
    return m_office->Call([&] {
        const Reference<css::util::XModifiable> document(obj(workbook, Obj::Workbook).book.model, UNO_QUERY_THROW);
        return static_cast<bool>(document->isModified());
    });
}

void OfficeServer::CutStuckCall(std::chrono::milliseconds age)
{
    m_office->watchdog.CutIfOlderThan(age);
}

void OfficeServer::StoreCopy(const Handle& workbook, const std::string& path)
{
    m_office->Call([&] {
        const Obj& o = obj(workbook, Obj::Workbook);
        if (o.book.watch.is() && o.book.watch->closed)
            throw WorkbookClosed("The workbook has been closed");
        const Reference<css::frame::XStorable> storable(o.book.model, UNO_QUERY_THROW);
        css::uno::Sequence<css::beans::PropertyValue> props(2);
        props.getArray()[0].Name = "FilterName";
        props.getArray()[0].Value <<= OUString("calc8");
        props.getArray()[1].Name = "Overwrite";
        props.getArray()[1].Value <<= true;
        // storeToURL, not storeAsURL: the document stays the user's, at its own file, unsaved.
        storable->storeToURL(m_office->FileUrl(path), props);
    });
}

void OfficeServer::Activate(const Handle& object)
{
    m_office->Call([&] {
        const Obj& o = any(object);
        if (o.kind == Obj::Workbook) {
            m_office->active = o.book;
            return;
        }
        const Reference<css::sheet::XSpreadsheetView> view(m_office->Controller(o.book), UNO_QUERY);
        if (view.is())
            view->setActiveSheet(as<css::sheet::XSpreadsheet>(object, Obj::Sheet));
    });
}

Handle OfficeServer::Open(const Handle& workbooks, const std::string& path)
{
    obj(workbooks, Obj::Books);
    // The office itself opens a workbook that someone else holds without a
    // word, and every office crash leaves a lock behind: decide here.
    if (const auto owner = office::HeldLock(path, m_office->officePid))
        throw ServerError(path + " is locked by " + owner->Describe() +
                          ". Close it there, or wait until it is closed, then press Start again.");
    return m_office->Call([&] {
        const rtl::Reference<office::LockHandler> locks(new office::LockHandler);
        css::uno::Sequence<css::beans::PropertyValue> props(2);
        props.getArray()[0].Name = "Hidden";
        // A headless office crashes when it is asked to show a window.
        props.getArray()[0].Value <<= m_office->headless;
        props.getArray()[1].Name = "InteractionHandler";
        props.getArray()[1].Value <<= Reference<css::task::XInteractionHandler>(locks.get());
        const Reference<css::frame::XComponentLoader> loader(m_office->desktop, UNO_QUERY_THROW);
        const auto loaded = loader->loadComponentFromURL(m_office->FileUrl(path), "_blank", 0, props);
        const Reference<css::sheet::XSpreadsheetDocument> doc(loaded, UNO_QUERY);
        if (!doc.is()) {
            if (loaded.is())
                loaded->dispose();
            if (!locks->LockedBy().empty())
                throw ServerError(path + " is locked by " + locks->LockedBy());
            throw ServerError(path + " is not a spreadsheet");
        }
        m_office->Refresh();
        const Reference<css::frame::XModel> model(doc, UNO_QUERY_THROW);
        const auto at = std::find_if(m_office->books.begin(), m_office->books.end(), [&](const Book& b) { return b.model == model; });
        if (at == m_office->books.end())
            throw ServerError(path + " was opened, but the office does not list it");
        return make(Obj::Workbook, at->model, *at);
    });
}

void OfficeServer::SetVisible(const Handle& app)
{
    obj(app, Obj::App);
    if (m_office->headless)
        return;
    m_office->Call([&] {
        const auto controller = m_office->Controller(m_office->active);
        if (controller.is())
            controller->getFrame()->getContainerWindow()->setVisible(true);
    });
}

Handle OfficeServer::Sheets(const Handle& workbook)
{
    return m_office->Call([&] {
        const Obj& o = obj(workbook, Obj::Workbook);
        const Reference<css::sheet::XSpreadsheetDocument> doc(o.book.model, UNO_QUERY_THROW);
        return make(Obj::Sheets, doc->getSheets(), o.book);
    });
}

void OfficeServer::AddWorksheetAfter(const Handle& sheets, const Handle& after)
{
    m_office->Call([&] {
        const auto all = as<css::sheet::XSpreadsheets>(sheets, Obj::Sheets);
        const OUString afterName = as<css::container::XNamed>(after, Obj::Sheet)->getName();
        const auto names = all->getElementNames();
        const auto at = std::find(names.begin(), names.end(), afterName);
        // Calc wants a name at once; the caller renames the sheet next.
        OUString name;
        for (sal_Int32 n = names.getLength() + 1; all->hasByName(name = "Sheet" + OUString::number(n)); ++n) {
        }
        all->insertNewByName(name, static_cast<sal_Int16>(at - names.begin() + 1));
    });
}

void OfficeServer::SetName(const Handle& sheet, const std::string& name)
{
    m_office->Call([&] {
        const auto named = as<css::container::XNamed>(sheet, Obj::Sheet);
        named->setName(ou(name));
        // Calc ignores a name that is taken or invalid without a word.
        if (named->getName() != ou(name))
            throw ServerError("The sheet cannot be named \"" + name + "\": the name is in use or not valid");
    });
}

Handle OfficeServer::Cells(const Handle& sheet)
{
    return m_office->Call([&] {
        const Obj& o = obj(sheet, Obj::Sheet);
        return make(Obj::Range, o.ref, o.book, Reference<css::container::XNamed>(o.ref, UNO_QUERY_THROW)->getName());
    });
}

void OfficeServer::SetCell(const Handle& range, int32_t row, int32_t column, const CellValue& value)
{
    const Obj& o = obj(range, Obj::Range);
    const auto* text = std::get_if<std::string>(&value);
    m_office->Call([&] {
        const auto sheet = m_office->LiveSheet(o, text != nullptr);
        const auto cell = Reference<css::table::XCellRange>(sheet, UNO_QUERY_THROW)->getCellByPosition(column - 1, row - 1);
        if (text)
            // Only empty texts are written (to clear cells): one call, where XText takes two.
            cell->setFormula(ou(*text));
        else if (const auto* number = std::get_if<double>(&value))
            cell->setValue(*number);
        else
            cell->setValue(std::get<int32_t>(value));
    });
}

// Calc's chart data interface writes the cells of several ranges in one call,
// and the gap columns, in no range, stay as they are: a histogram row costs
// three round trips a sheet (see Stripes). Like the automation writes of the
// original office, these leave no undo step.
void OfficeServer::SetBlocks(const Handle& range, const std::vector<CellBlock>& blocks)
{
    const Obj& o = obj(range, Obj::Range);
    std::vector<office::NumberGrid> grids;
    try {
        grids = office::NumberGrids(blocks);
    } catch (const std::domain_error& e) {
        throw ServerError(std::string("The office's block call cannot carry these values: ") + e.what());
    }
    m_office->Call([&] {
        if (o.book.watch.is() && o.book.watch->closed)
            throw WorkbookClosed("The workbook has been closed");
        for (const office::NumberGrid& grid : grids) {
            // A container is made where the sheet object says it is: only once its name is still ours.
            if (!m_office->stripes.Knows(o.ref, grid))
                m_office->LiveSheet(o, false);
            if (m_office->stripes.Write(o.ref, o.book.model, grid))
                continue;
            // The sheet moved or went: look at it, then write where it is now.
            m_office->stripes.Forget(o.ref);
            m_office->LiveSheet(o, false);
            if (!m_office->stripes.Write(o.ref, o.book.model, grid))
                throw StatusFailure("The office refused the cells of sheet " + utf8(o.sheetName));
        }
    });
}

void OfficeServer::ClearCells(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    const Obj& o = obj(range, Obj::Range);
    m_office->Call([&] {
        Reference<css::sheet::XSheetOperation>(area(m_office->LiveSheet(o, true), row, column, rows, columns),
                                               UNO_QUERY_THROW)
            ->clearContents(kContent);
    });
}

RowSpan OfficeServer::RowsWithContent(const Handle& range, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    const Obj& o = obj(range, Obj::Range);
    RowSpan span;
    m_office->Call([&] {
        const auto found = Reference<css::sheet::XCellRangesQuery>(
                               area(m_office->LiveSheet(o, false), row, column, rows, columns), UNO_QUERY_THROW)
                               ->queryContentCells(kContent);
        for (const css::table::CellRangeAddress& a : found->getRangeAddresses())
            span += RowSpan{a.StartRow + 1, a.EndRow + 1};
    });
    return span;
}

void OfficeServer::SetCalculation(const Handle& app, int32_t mode)
{
    obj(app, Obj::App);
    // Calc calculates per document: the mode goes to the workbook in use.
    m_office->Call([&] {
        const Reference<css::sheet::XCalculatable> calc(m_office->active.model, UNO_QUERY);
        if (calc.is())
            calc->enableAutomaticCalculation(mode == kCalculationAutomatic);
    });
}

int32_t OfficeServer::Type(const Handle& sheet)
{
    obj(sheet, Obj::Sheet);
    return kWorksheet; // every Calc sheet is a worksheet
}

void OfficeServer::EnableCalculation(const Handle& sheet)
{
    m_office->Call([&] {
        const Reference<css::sheet::XCalculatable> calc(obj(sheet, Obj::Sheet).book.model, UNO_QUERY);
        if (calc.is())
            calc->enableAutomaticCalculation(true);
    });
}
