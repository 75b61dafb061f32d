#include "ccells.h"

void CCells::SetItem(int32_t row, int32_t column, const sheet::CellValue& value)
{
    if (m_range)
        m_server.SetCell(m_range, row, column, value);
}

void CCells::Clear(int32_t rows, int32_t columns)
{
    if (m_range)
        m_server.ClearCells(m_range, rows, columns);
}

void CCells::SetBlock(int32_t row, int32_t column, int32_t rows, int32_t columns, const std::vector<sheet::CellValue>& values)
{
    if (!m_range)
        return;
    try {
        m_server.SetBlock(m_range, row, column, rows, columns, values);
        return;
    } catch (...) {
        // the cells below decide
    }
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            SetItem(row + r, column + c, values[static_cast<size_t>(r * columns + c)]);
}
