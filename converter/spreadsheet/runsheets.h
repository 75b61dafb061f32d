#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codetables.h"
#include "flatods.h"
#include "sheetwriters.h"
#include "startcell.h"

class CExcel;

// What a run's sheets were given, for a view of the run; the workbook is
// never read back.
class SheetsShown {
public:
    // The run's cells have been emptied: what was shown of an earlier run goes.
    virtual void SheetsEmptied() = 0;
    // A block's row: finished at its boundary, unfinished while the worker waits.
    virtual void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) = 0;
    virtual void StatisticsWritten(const CodeTables& tables) = 0;
    // The open block's row was emptied: it takes no row.
    virtual void BlockDropped(int32_t row) = 0;

protected:
    ~SheetsShown() = default;
};

// The one owner of a run's cells in its two sheets, from the start cell on.
// It alone decides which cells Start empties, what goes to the office in one
// call and in which order, and which rows are emptied again; and it keeps
// every cell it gave the office, so that the rows outlive the office.
class RunSheets {
public:
    RunSheets(CExcel& xls, CellPos start, SheetsShown& shown);

    // The cells that Empty would empty and that hold data, for the user's
    // question ("Foglio1 rows 2-21"); "" when none. Raises the server's failure.
    std::string CellsHoldingData();
    // Asks the office whether both sheets are still in the workbook (a read
    // of one cell each): sheet::SheetGone where one was deleted or renamed.
    void ConfirmSheets();
    // The run starts on empty cells; the user's cells elsewhere stay.
    void Empty();

    // The open block is finished: its row, and the statistics with it
    // (tables.codestat). With `moreComing` (further blocks finish before the
    // worker waits) its row may wait to go with theirs: fewer office calls.
    void Finish(double delay, const CodeTables& tables, bool moreComing);
    // The finished rows that wait go to the office.
    void WriteWaiting();
    // The open block as it stands, shown while the worker waits.
    void ShowOpen(double delay, const CodeTables& tables);
    // The open block was shown with files it no longer holds: its row is emptied.
    void ClearOpen();
    // The open block takes no row; the finished rows go first.
    void DropOpen();

    int32_t OpenRow() const { return m_row; }
    // Rows finished, whether written or waiting, and rows handed to the office.
    int32_t FinishedRows() const { return m_row - m_start.row; }
    // The sheet row of the open block where the office holds its unfinished
    // row (shown while the conversion waited), 0 where it holds none.
    int32_t UnfinishedRow() const { return m_openShown ? m_row : 0; }
    int32_t RowsWritten() const { return m_rowsWritten; }

    // The office's copy of the whole workbook; see CExcel::StoreCopy.
    bool StoreCopy(const std::string& path, std::string& why);
    // The run's cells as given, the waiting rows with them and without the
    // open block's unfinished row: what is written without the office when
    // the office or the workbook is gone.
    std::vector<FlatSheet> HeldCells() const;

private:
    // What the office was given, cell by cell, as each write leaves its cells.
    struct Mirror {
        FlatSheet sheets[2];
        void Row(int32_t startCol, int32_t row, double delay, const CodeTables& tables);
        void Statistics(int32_t startRow, const CodeTables& tables);
        void Clear(int32_t row, int32_t column, int32_t rows, int32_t columns);
        void Give(int ch, const std::vector<sheet::CellBlock>& blocks);
    };
    void WriteRows(const std::vector<FinishedBlock>& blocks);

    CExcel& m_xls;
    const CellPos m_start;
    SheetsShown& m_shown;
    int32_t m_row;              // the open block's
    int32_t m_rowsWritten = 0;  // finished rows handed to the office
    bool m_statisticsWritten = false;
    bool m_openShown = false;   // the open block's row is in the office
    CodeTables m_statistics;    // as last written
    std::optional<CodeTables> m_finishedStatistics; // as of the last finished row that they take
    // Finished blocks whose rows wait for the ones after them.
    static constexpr size_t kMostWaitingRows = 16;
    std::vector<FinishedBlock> m_waiting;
    Mirror m_given;
};
