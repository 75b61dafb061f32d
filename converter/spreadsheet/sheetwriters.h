#pragma once
#include <cstdint>

class CExcel;
struct CodeTables;

// The histogram row of one block: channel 0 into the first sheet, channel 1 into the second.
void updatexls(int32_t& cursor, CExcel& xls, int32_t startCol, int32_t row, double delay, const CodeTables& tables);

// Adds the block to the running code statistics (below 25.0 ns only) and writes them in column 20.
void updatecodestat(CExcel& xls, int32_t startRow, double delay, CodeTables& tables);
