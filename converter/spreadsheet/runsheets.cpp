#include "runsheets.h"

#include <algorithm>
#include <variant>

#include "cexcel.h"

RunSheets::RunSheets(CExcel& xls, CellPos start, SheetsShown& shown)
    : m_xls(xls), m_start(start), m_shown(shown), m_row(start.row)
{
    m_given.sheets[0].name = xls.Cells1().Name();
    m_given.sheets[1].name = xls.Cells2().Name();
}

std::string RunSheets::CellsHoldingData() { return cellsholdingdata(m_xls, m_start.row, m_start.column); }

void RunSheets::ConfirmSheets()
{
    m_xls.Cells1().RowsWithContent(m_start.row, m_start.column, 1, 1);
    m_xls.Cells2().RowsWithContent(m_start.row, m_start.column, 1, 1);
}

void RunSheets::Empty()
{
    m_xls.ClearSheets();
    clearrunarea(m_xls, m_start.row, m_start.column);
    m_shown.SheetsEmptied();
}

void RunSheets::Finish(double delay, const CodeTables& tables, bool moreComing)
{
    m_openShown = false;
    m_waiting.push_back({m_row, delay, tables});
    m_given.Row(m_start.column, m_row, delay, tables);
    if (instatistics(delay)) {
        m_given.Statistics(m_start.row, tables);
        m_finishedStatistics = tables;
    }
    ++m_row;
    if (!moreComing || m_waiting.size() >= kMostWaitingRows)
        WriteWaiting();
}

// In the order of writes that one block at a time makes: the statistics
// (written whole) follow the row of the last block that they take, and
// precede the rows of the blocks at or above 25.0 ns after it, whose cells in
// the statistics' column stay theirs.
void RunSheets::WriteWaiting()
{
    const auto lastInStatistics = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                                               [](const FinishedBlock& b) { return instatistics(b.delay); });
    const auto split = lastInStatistics.base();
    WriteRows({m_waiting.begin(), split});
    WriteRows({split, m_waiting.end()});
    m_waiting.clear();
}

// Rows first to last, with the statistics as of the last of them. Where the
// rows cannot go in one call a sheet, each block is written as it would have
// been alone, with its own statistics and its own messages.
void RunSheets::WriteRows(const std::vector<FinishedBlock>& blocks)
{
    if (blocks.empty())
        return;
    auto statistics = [this](const CodeTables& tables) {
        writecodestat(m_xls, m_start.row, tables);
        m_statistics = tables;
        m_statisticsWritten = true;
    };
    const bool together = blocks.size() > 1 && updatexlsrows(m_xls, m_start.column, blocks);
    for (const FinishedBlock& b : blocks) {
        if (!together)
            updatexls(m_xls, m_start.column, b.row, b.delay, b.tables);
        ++m_rowsWritten;
        m_shown.BlockWritten(b.row, b.delay, b.tables, true);
        if (!together) {
            if (instatistics(b.delay))
                statistics(b.tables);
            m_shown.StatisticsWritten(b.tables);
        }
    }
    if (together) {
        if (instatistics(blocks.back().delay))
            statistics(blocks.back().tables);
        m_shown.StatisticsWritten(blocks.back().tables);
    }
}

void RunSheets::ShowOpen(double delay, const CodeTables& tables)
{
    m_given.Row(m_start.column, m_row, delay, tables);
    m_openShown = true;
    updatexls(m_xls, m_start.column, m_row, delay, tables);
    m_shown.BlockWritten(m_row, delay, tables, false);
}

void RunSheets::ClearOpen()
{
    m_openShown = false;
    m_given.Clear(m_row, m_start.column, 1, kRowReach);
    clearrow(m_xls, m_start.column, m_row);
}

void RunSheets::DropOpen()
{
    WriteWaiting();
    m_openShown = false;
    m_given.Clear(m_row, m_start.column, 1, kRowReach);
    if (m_statisticsWritten)
        m_given.Statistics(m_start.row, m_statistics);
    droprow(m_xls, m_start.row, m_start.column, m_row, m_statisticsWritten ? &m_statistics : nullptr);
    m_shown.BlockDropped(m_row);
}

bool RunSheets::StoreCopy(const std::string& path, std::string& why) { return m_xls.StoreCopy(path, why); }

// The finished rows and the statistics as written; the open block's row,
// which the office was shown while the conversion waited, is no data: it is
// left out, its cell of the statistics kept.
std::vector<FlatSheet> RunSheets::HeldCells() const
{
    Mirror held = m_given;
    held.Clear(m_row, m_start.column, 1, kRowReach);
    // The open row's cell in the statistics' column is theirs, as of the
    // last finished row, waiting or written: it stays.
    if (m_finishedStatistics) {
        Mirror statistics;
        statistics.Statistics(m_start.row, *m_finishedStatistics);
        for (int ch = 0; ch < 2; ++ch)
            for (const auto& [at, value] : statistics.sheets[ch].cells)
                if (at.first == m_row)
                    held.sheets[ch].cells[at] = value;
    }
    return {held.sheets[0], held.sheets[1]};
}

void RunSheets::Mirror::Row(int32_t startCol, int32_t row, double delay, const CodeTables& tables)
{
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<sheet::CellBlock> blocks;
        rowblocks(blocks, startCol, row, delay, tables.codehist[ch]);
        Give(ch, blocks);
    }
}

void RunSheets::Mirror::Statistics(int32_t startRow, const CodeTables& tables)
{
    for (int ch = 0; ch < 2; ++ch)
        Give(ch, {statisticsblock(startRow, tables.codestat[ch])});
}

// The cells as the office takes them: a block's values row by row. A run's
// cells hold numbers only.
void RunSheets::Mirror::Give(int ch, const std::vector<sheet::CellBlock>& blocks)
{
    auto& cells = sheets[ch].cells;
    for (const sheet::CellBlock& b : blocks)
        for (size_t i = 0; i < b.values.size(); ++i) {
            const sheet::CellValue& v = b.values[i];
            const auto* whole = std::get_if<int32_t>(&v);
            cells[{b.row + static_cast<int32_t>(i) / b.columns, b.column + static_cast<int32_t>(i) % b.columns}] =
                whole ? *whole : std::get<double>(v);
        }
}

void RunSheets::Mirror::Clear(int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    for (FlatSheet& sheet : sheets)
        std::erase_if(sheet.cells, [&](const auto& cell) {
            const auto [r, c] = cell.first;
            return r >= row && r < row + rows && c >= column && c < column + columns;
        });
}
