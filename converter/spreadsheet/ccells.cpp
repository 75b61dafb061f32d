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
