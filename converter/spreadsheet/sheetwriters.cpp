#include "sheetwriters.h"

#include "cexcel.h"
#include "codetables.h"
#include "retry.h"

#include <vector>

namespace {

auto errorbox(const CExcel& xls)
{
    return [&xls](const std::string& text) { xls.ShowError(text); };
}

void writerow(CCells& cells, int32_t startCol, int32_t row, double delay, const Histogram& hist)
{
    std::vector<sheet::CellBlock> blocks;
    rowblocks(blocks, startCol, row, delay, hist);
    cells.SetBlocks(blocks);
}

} // namespace

void rowblocks(std::vector<sheet::CellBlock>& blocks, int32_t startCol, int32_t row, double delay, const Histogram& hist)
{
    int32_t column = startCol;
    blocks.push_back({row, column++, 1, 1, {delay}});
    for (int32_t bin = 0; bin < kBins; ++bin) {
        if (hist[bin] == 0)
            continue;
        blocks.push_back({row, column, 1, 2, {bin, static_cast<int32_t>(hist[bin])}});
        column += 3;
    }
}

sheet::CellBlock statisticsblock(int32_t startRow, const BinShares& shares)
{
    return {startRow, kStatColumn, kBins, 1, std::vector<sheet::CellValue>(shares.begin(), shares.end())};
}

void clearrunarea(CExcel& xls, int32_t startRow, int32_t startCol)
{
    const bool statsInRows = kStatColumn >= startCol && kStatColumn < startCol + kRowReach;
    RetryThreeTimes(errorbox(xls), "Excel Error", [&] {
        for (CCells* cells : {&xls.Cells1(), &xls.Cells2()}) {
            cells->Clear(startRow, startCol, kRunRows, kRowReach);
            if (!statsInRows)
                cells->Clear(startRow, kStatColumn, kBins, 1);
        }
    });
}

// The rows and the statistics are told apart: the statistics' 64 rows would
// make a run of 6 rows read as rows 1-64.
std::string cellsholdingdata(CExcel& xls, int32_t startRow, int32_t startCol)
{
    std::string said;
    for (CCells* cells : {&xls.Cells1(), &xls.Cells2()}) {
        // The rows of a rectangle that hold data beside the statistics' column.
        auto besidestatistics = [cells](int32_t row, int32_t column, int32_t rows, int32_t columns) {
            const int32_t last = column + columns - 1;
            if (kStatColumn < column || kStatColumn > last)
                return cells->RowsWithContent(row, column, rows, columns);
            sheet::RowSpan span;
            if (kStatColumn > column)
                span += cells->RowsWithContent(row, column, rows, kStatColumn - column);
            if (kStatColumn < last)
                span += cells->RowsWithContent(row, kStatColumn + 1, rows, last - kStatColumn);
            return span;
        };
        sheet::RowSpan rows = besidestatistics(1, 1, kClearedRows, kClearedColumns);
        rows += besidestatistics(startRow, startCol, kRunRows, kRowReach);
        const bool statistics = !cells->RowsWithContent(startRow, kStatColumn, kBins, 1).empty();
        if (rows.empty() && !statistics)
            continue;
        const std::string name = cells->Name();
        std::string sheet = rows.empty() ? name + "'s statistics (column T)"
                                         : name + " row" +
                                               (rows.first == rows.last ? " " + std::to_string(rows.first)
                                                                        : "s " + std::to_string(rows.first) + "-" +
                                                                              std::to_string(rows.last));
        if (!rows.empty() && statistics)
            sheet += " with its statistics (column T)";
        said += (said.empty() ? "" : " and ") + sheet;
    }
    return said;
}

void clearrow(CExcel& xls, int32_t startCol, int32_t row)
{
    RetryThreeTimes(errorbox(xls), "updatexls() Excel Error", [&] {
        xls.Cells1().Clear(row, startCol, 1, kRowReach);
        xls.Cells2().Clear(row, startCol, 1, kRowReach);
    });
}

void droprow(CExcel& xls, int32_t startRow, int32_t startCol, int32_t row, const CodeTables* statistics)
{
    const int32_t statRow = row - startRow;
    const bool statInRow = statistics != nullptr && statRow >= 0 && statRow < kBins && kStatColumn >= startCol &&
                           kStatColumn < startCol + kRowReach;
    clearrow(xls, startCol, row);
    if (!statInRow)
        return;
    RetryThreeTimes(errorbox(xls), "updatecodestat() Excel Error", [&] {
        xls.Cells1().SetBlocks({{row, kStatColumn, 1, 1, {statistics->codestat[0][statRow]}}});
        xls.Cells2().SetBlocks({{row, kStatColumn, 1, 1, {statistics->codestat[1][statRow]}}});
    });
}

void updatexls(CExcel& xls, int32_t startCol, int32_t row, double delay, const CodeTables& tables)
{
    RetryThreeTimes(errorbox(xls), "updatexls() Excel Error", [&] {
        writerow(xls.Cells1(), startCol, row, delay, tables.codehist[0]);
        writerow(xls.Cells2(), startCol, row, delay, tables.codehist[1]);
    });
}

void writecodestat(CExcel& xls, int32_t startRow, const CodeTables& tables)
{
    RetryThreeTimes(errorbox(xls), "updatecodestat() Excel Error", [&] {
        xls.Cells1().SetBlocks({statisticsblock(startRow, tables.codestat[0])});
        xls.Cells2().SetBlocks({statisticsblock(startRow, tables.codestat[1])});
    });
}

bool updatexlsrows(CExcel& xls, int32_t startCol, const std::vector<FinishedBlock>& blocks)
{
    try {
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<sheet::CellBlock> cells;
            for (const FinishedBlock& b : blocks)
                rowblocks(cells, startCol, b.row, b.delay, b.tables.codehist[ch]);
            (ch == 0 ? xls.Cells1() : xls.Cells2()).SetBlocks(cells);
        }
        return true;
    } catch (const sheet::ServerLost&) {
        throw;
    } catch (...) {
        return false; // the blocks written one by one tell what failed
    }
}
