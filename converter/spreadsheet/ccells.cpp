#include "ccells.h"

void CCells::SetItem(int32_t row, int32_t column, const sheet::CellValue& value)
{
    if (m_range)
        m_server.SetCell(m_range, row, column, value);
}

void CCells::Clear(int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    if (m_range)
        m_server.ClearCells(m_range, row, column, rows, columns);
}

void CCells::SetBlocks(const std::vector<sheet::CellBlock>& blocks)
{
    if (!m_range)
        return;
    try {
        m_server.SetBlocks(m_range, blocks);
        return;
    } catch (...) {
        // the cells below decide
    }
    for (const sheet::CellBlock& b : blocks)
        for (int32_t r = 0; r < b.rows; ++r)
            for (int32_t c = 0; c < b.columns; ++c)
                SetItem(b.row + r, b.column + c, b.values[static_cast<size_t>(r * b.columns + c)]);
}
