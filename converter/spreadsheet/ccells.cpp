#include "ccells.h"

void CCells::SetItem(int32_t row, int32_t column, const sheet::CellValue& value)
{
    if (m_range)
        m_server.SetCell(m_range, row, column, value);
}
