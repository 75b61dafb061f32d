#include "officeprobe.h"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <osl/file.hxx>

#include "officeconnect.h"
#include "officeserver.h"

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using office::ou;
using office::utf8;
using rtl::OUString;

namespace {

OUString url(const std::string& path)
{
    OUString u;
    osl::FileBase::getFileURLFromSystemPath(ou(path), u);
    return u;
}

css::uno::Sequence<css::beans::PropertyValue> hidden()
{
    css::uno::Sequence<css::beans::PropertyValue> props(1);
    props.getArray()[0].Name = "Hidden";
    props.getArray()[0].Value <<= true;
    return props;
}

} // namespace

struct OfficeProbe::Impl {
    Reference<css::lang::XComponent> bridge;
    Reference<css::frame::XDesktop2> desktop;

    Reference<css::frame::XModel> Find(const std::string& path)
    {
        const auto all = desktop->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            const Reference<css::frame::XModel> model(all->nextElement(), UNO_QUERY);
            if (model.is() && model->getURL() == url(path))
                return model;
        }
        throw std::runtime_error("not open: " + path);
    }
    Reference<css::sheet::XSpreadsheet> Sheet(const std::string& path, const std::string& name)
    {
        const Reference<css::sheet::XSpreadsheetDocument> doc(Find(path), UNO_QUERY_THROW);
        return Reference<css::sheet::XSpreadsheet>(doc->getSheets()->getByName(ou(name)), UNO_QUERY_THROW);
    }
};

OfficeProbe::OfficeProbe(const std::string& pipe, double seconds) : m(std::make_unique<Impl>())
{
    if (!InitializeOfficeBridge())
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        office::Connection made = office::Connect(pipe);
        if (made.desktop.is()) {
            m->bridge = made.bridge;
            m->desktop = made.desktop;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < end);
}

OfficeProbe::~OfficeProbe()
{
    // Not disposed: other connections of this process share the bridge's objects.
    m->desktop.clear();
    m->bridge.clear();
}

bool OfficeProbe::connected() const { return m->desktop.is(); }

void OfficeProbe::CreateWorkbook(const std::string& path, const std::vector<std::string>& sheets)
{
    const Reference<css::frame::XComponentLoader> loader(m->desktop, UNO_QUERY_THROW);
    const auto doc = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden());
    const auto all = Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets();
    Reference<css::container::XNamed>(Reference<css::container::XIndexAccess>(all, UNO_QUERY_THROW)->getByIndex(0), UNO_QUERY_THROW)
        ->setName(ou(sheets.at(0)));
    for (size_t i = 1; i < sheets.size(); ++i)
        all->insertNewByName(ou(sheets[i]), static_cast<sal_Int16>(i));
    css::uno::Sequence<css::beans::PropertyValue> props(1);
    props.getArray()[0].Name = "FilterName";
    props.getArray()[0].Value <<= OUString("MS Excel 97");
    Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)->storeToURL(url(path), props);
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

void OfficeProbe::OpenHidden(const std::string& path, bool readOnly)
{
    auto props = hidden();
    if (readOnly) {
        props.realloc(2);
        props.getArray()[1].Name = "ReadOnly";
        props.getArray()[1].Value <<= true;
    }
    Reference<css::frame::XComponentLoader>(m->desktop, UNO_QUERY_THROW)->loadComponentFromURL(url(path), "_blank", 0, props);
}

int OfficeProbe::Documents()
{
    int n = 0;
    const auto all = m->desktop->getComponents()->createEnumeration();
    while (all->hasMoreElements())
        n += Reference<css::sheet::XSpreadsheetDocument>(all->nextElement(), UNO_QUERY).is() ? 1 : 0;
    return n;
}

bool OfficeProbe::IsOpen(const std::string& path)
{
    try {
        m->Find(path);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void OfficeProbe::CloseDocument(const std::string& path)
{
    Reference<css::util::XCloseable>(m->Find(path), UNO_QUERY_THROW)->close(true);
}

std::vector<std::string> OfficeProbe::SheetNames(const std::string& path)
{
    const Reference<css::sheet::XSpreadsheetDocument> doc(m->Find(path), UNO_QUERY_THROW);
    std::vector<std::string> names;
    for (const auto& n : doc->getSheets()->getElementNames())
        names.push_back(utf8(n));
    return names;
}

std::string OfficeProbe::ActiveSheet(const std::string& path)
{
    const Reference<css::sheet::XSpreadsheetView> view(m->Find(path)->getCurrentController(), UNO_QUERY_THROW);
    return utf8(Reference<css::container::XNamed>(view->getActiveSheet(), UNO_QUERY_THROW)->getName());
}

bool OfficeProbe::AutomaticCalculation(const std::string& path)
{
    return Reference<css::sheet::XCalculatable>(m->Find(path), UNO_QUERY_THROW)->isAutomaticCalculationEnabled();
}

std::string OfficeProbe::Cell(const std::string& path, const std::string& sheet, int row, int column)
{
    const auto cell = m->Sheet(path, sheet)->getCellByPosition(column - 1, row - 1);
    switch (cell->getType()) {
    case css::table::CellContentType_EMPTY: return "";
    case css::table::CellContentType_VALUE: {
        char text[64];
        const auto done = std::to_chars(text, text + sizeof text, cell->getValue());
        return std::string(text, done.ptr);
    }
    default: return "'" + utf8(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString());
    }
}

void OfficeProbe::SetValue(const std::string& path, const std::string& sheet, int row, int column, double value)
{
    m->Sheet(path, sheet)->getCellByPosition(column - 1, row - 1)->setValue(value);
}

void OfficeProbe::RemoveSheet(const std::string& path, const std::string& sheet)
{
    const Reference<css::sheet::XSpreadsheetDocument> doc(m->Find(path), UNO_QUERY_THROW);
    doc->getSheets()->removeByName(ou(sheet));
}

void OfficeProbe::InsertSheet(const std::string& path, const std::string& sheet, int position)
{
    const Reference<css::sheet::XSpreadsheetDocument> doc(m->Find(path), UNO_QUERY_THROW);
    doc->getSheets()->insertNewByName(ou(sheet), static_cast<sal_Int16>(position));
}

void OfficeProbe::ProtectSheet(const std::string& path, const std::string& sheet)
{
    Reference<css::util::XProtectable>(m->Sheet(path, sheet), UNO_QUERY_THROW)->protect("");
}

bool OfficeProbe::ReadOnly(const std::string& path)
{
    return Reference<css::frame::XStorable>(m->Find(path), UNO_QUERY_THROW)->isReadonly();
}

void OfficeProbe::SaveCopy(const std::string& path, const std::string& copy)
{
    css::uno::Sequence<css::beans::PropertyValue> props(1);
    props.getArray()[0].Name = "FilterName";
    props.getArray()[0].Value <<= OUString::createFromAscii(copy.size() > 4 && copy.substr(copy.size() - 4) == ".ods" ? "calc8" : "MS Excel 97");
    Reference<css::frame::XStorable>(m->Find(path), UNO_QUERY_THROW)->storeToURL(url(copy), props);
}
