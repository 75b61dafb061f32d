#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "codetables.h"
#include "spreadsheetserver.h"

class CExcel;

// The cells a run owns on each sheet, besides the area that ClearSheets empties:
// from the start cell, kRunRows rows of kRowReach columns (the delay and a
// bin/count pair a bin with their gaps), and the statistics column's rows. They
// are emptied when a run starts, so that no cell of an earlier run stays among
// or beside the new rows; the user's cells elsewhere are left alone.
inline constexpr int32_t kRunRows = 299;
// ClearSheets' area: the first rows of the first columns (A-I).
inline constexpr int32_t kClearedRows = 299, kClearedColumns = 9;
inline constexpr int32_t kRowReach = 1 + 3 * kBins - 1;
// The running code statistics' column: a bin a row from the start row.
inline constexpr int32_t kStatColumn = 20;
void clearrunarea(CExcel& xls, int32_t startRow, int32_t startCol);

// Where the cells that Start empties (these and ClearSheets' area) hold data,
// for a question to the user: "Foglio1 rows 2-21 and Foglio2 rows 2-21"; ""
// when they hold none. Raises the server's failure.
std::string cellsholdingdata(CExcel& xls, int32_t startRow, int32_t startCol);

// Empties one histogram row as far as a row can reach, for a row that is
// written again with fewer bins than before.
void clearrow(CExcel& xls, int32_t startCol, int32_t row);

// The open block's row emptied: the block takes no row. Where the row reaches
// the statistics' column, its cell there stays the statistics' (given when
// they have been written).
void droprow(CExcel& xls, int32_t startRow, int32_t startCol, int32_t row, const CodeTables* statistics);

// Where a block's row puts its cells on one sheet: the delay, then each used
// bin beside its count; the gap column after each count is never touched.
void rowblocks(std::vector<sheet::CellBlock>& blocks, int32_t startCol, int32_t row, double delay, const Histogram& hist);
// Where the running code statistics of one channel go: a bin a row.
sheet::CellBlock statisticsblock(int32_t startRow, const BinShares& shares);

// The histogram row of one block: channel 0 into the first sheet, channel 1 into the second.
void updatexls(CExcel& xls, int32_t startCol, int32_t row, double delay, const CodeTables& tables);

// The running code statistics (codetables.h's addcodestat) written whole.
void writecodestat(CExcel& xls, int32_t startRow, const CodeTables& tables);

// A finished block whose row waits to be written with the ones after it.
struct FinishedBlock {
    int32_t row;
    double delay;
    CodeTables tables; // its histogram, and the statistics with it added
};

// The rows of several finished blocks in one call a sheet (rows one below the
// other with the same bins share one office call). False, with nothing shown,
// when a call failed: the caller writes them one by one as it would have.
bool updatexlsrows(CExcel& xls, int32_t startCol, const std::vector<FinishedBlock>& blocks);
