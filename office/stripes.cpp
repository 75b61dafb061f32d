#include "stripes.h"

#include <algorithm>

#include <com/sun/star/chart/XChartDataArray.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

std::vector<std::pair<int32_t, int32_t>> ColumnsOf(const NumberGrid& grid)
{
    std::vector<std::pair<int32_t, int32_t>> columns;
    for (const sheet::CellBlock& a : grid.areas)
        columns.emplace_back(a.column, a.columns);
    return columns;
}

css::uno::Sequence<css::uno::Sequence<double>> Values(const NumberGrid& grid)
{
    css::uno::Sequence<css::uno::Sequence<double>> values(static_cast<sal_Int32>(grid.rows.size()));
    auto* row = values.getArray();
    for (const auto& numbers : grid.rows)
        *row++ = css::uno::Sequence<double>(numbers.data(), static_cast<sal_Int32>(numbers.size()));
    return values;
}

} // namespace

const Stripes::Container* Stripes::Known(const Reference<css::uno::XInterface>& sheet, const NumberGrid& grid) const
{
    const auto columns = ColumnsOf(grid);
    const auto at = std::find_if(m_containers.begin(), m_containers.end(),
                                 [&](const Container& c) { return c.sheet.get() == sheet.get() && c.columns == columns; });
    return at == m_containers.end() ? nullptr : &*at;
}

bool Stripes::Knows(const Reference<css::uno::XInterface>& sheet, const NumberGrid& grid) const
{
    return Known(sheet, grid) != nullptr;
}

const Stripes::Container& Stripes::Make(const Reference<css::uno::XInterface>& sheet, const Reference<css::frame::XModel>& book,
                                        const NumberGrid& grid)
{
    // Where the sheet is now, and how far it reaches.
    const css::table::CellRangeAddress whole = Reference<css::sheet::XCellRangeAddressable>(sheet, UNO_QUERY_THROW)->getRangeAddress();
    const sal_Int32 sheets =
        Reference<css::container::XIndexAccess>(Reference<css::sheet::XSpreadsheetDocument>(book, UNO_QUERY_THROW)->getSheets(),
                                                UNO_QUERY_THROW)
            ->getCount();
    std::vector<css::table::CellRangeAddress> stripes;
    const auto columns = ColumnsOf(grid);
    for (const auto& [first, count] : columns)
        stripes.emplace_back(whole.Sheet, first - 1, 0, first + count - 2, whole.EndRow);
    if (whole.Sheet + 1 < sheets)
        stripes.emplace_back(static_cast<sal_Int16>(whole.Sheet + 1), 0, 0, whole.EndColumn, whole.EndRow);
    const Reference<css::sheet::XSheetCellRangeContainer> container(
        Reference<css::lang::XMultiServiceFactory>(book, UNO_QUERY_THROW)->createInstance("com.sun.star.sheet.SheetCellRanges"),
        UNO_QUERY_THROW);
    container->addRangeAddresses(css::uno::Sequence<css::table::CellRangeAddress>(stripes.data(), static_cast<sal_Int32>(stripes.size())),
                                 false);
    return m_containers.emplace_back(
        Container{sheet, columns, whole.Sheet, Reference<css::sheet::XCellRangesQuery>(container, UNO_QUERY_THROW)});
}

bool Stripes::Write(const Reference<css::uno::XInterface>& sheet, const Reference<css::frame::XModel>& book, const NumberGrid& grid)
{
    const Container* known = Known(sheet, grid);
    const Container& c = known ? *known : Make(sheet, book, grid);
    int32_t left = grid.areas[0].column, right = left, top = grid.areas[0].row, bottom = top;
    for (const sheet::CellBlock& a : grid.areas) {
        left = std::min(left, a.column), right = std::max(right, a.column + a.columns - 1);
        top = std::min(top, a.row), bottom = std::max(bottom, a.row + a.rows - 1);
    }
    const Reference<css::sheet::XSheetCellRanges> cells =
        c.query->queryIntersection(css::table::CellRangeAddress(c.index, left - 1, top - 1, right, bottom - 1));
    try {
        // Calc refuses data that does not have the shape of the cells' grid.
        Reference<css::chart::XChartDataArray>(cells, UNO_QUERY_THROW)->setData(Values(grid));
        return true;
    } catch (const css::lang::DisposedException&) {
        throw;
    } catch (const css::uno::RuntimeException&) {
        return false;
    }
}

void Stripes::Forget(const Reference<css::uno::XInterface>& sheet)
{
    std::erase_if(m_containers, [&](const Container& c) { return c.sheet.get() == sheet.get(); });
}

} // namespace office
