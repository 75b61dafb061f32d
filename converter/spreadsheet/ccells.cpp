#include "ccells.h"

#include "eventlog.h"

// The path once, and again each time it changes: a log line a write would drown the rest.
void CCells::LogWritePath(bool fast, const std::string& why)
{
    const WritePath path = fast ? WritePath::Fast : WritePath::CellByCell;
    if (path == m_writePath)
        return;
    m_writePath = path;
    logevent("sheet " + m_strName + (fast ? ": blocks written in one call" : ": cell by cell, the block call failed: " + why));
}

void CCells::SetItem(int32_t row, int32_t column, const sheet::CellValue& value)
{
    if (m_range)
        m_server->SetCell(m_range, row, column, value);
}

void CCells::Clear(int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    if (m_range)
        m_server->ClearCells(m_range, row, column, rows, columns);
}

sheet::RowSpan CCells::RowsWithContent(int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    return m_range ? m_server->RowsWithContent(m_range, row, column, rows, columns) : sheet::RowSpan{};
}

void CCells::SetBlocks(const std::vector<sheet::CellBlock>& blocks)
{
    if (!m_range)
        return;
    try {
        m_server->SetBlocks(m_range, blocks);
        LogWritePath(true, {});
        return;
    } catch (const sheet::ServerLost&) {
        throw;
    } catch (const sheet::ServerFailure& e) {
        LogWritePath(false, e.what()); // the cells below decide
    }
    for (const sheet::CellBlock& b : blocks)
        for (int32_t r = 0; r < b.rows; ++r)
            for (int32_t c = 0; c < b.columns; ++c)
                SetItem(b.row + r, b.column + c, b.values[static_cast<size_t>(r * b.columns + c)]);
}

void ClearBoth(CCells& first, CCells& second, int32_t rows, int32_t columns)
{
    try {
        first.Clear(1, 1, rows, columns);
        second.Clear(1, 1, rows, columns);
        return;
    } catch (const sheet::ServerLost&) {
        throw;
    } catch (const sheet::ServerFailure&) {
        // the cells below decide
    }
    const sheet::CellValue empty{std::string()};
    for (int32_t row = 1; row <= rows; ++row) {
        for (int32_t column = 1; column <= columns; ++column) {
            first.SetItem(row, column, empty);
            second.SetItem(row, column, empty);
        }
    }
}
