#pragma once
#include <string>

#include "spreadsheetserver.h"

// One target sheet: its name as the server spells it and its range of cells.
class CCells {
public:
    explicit CCells(sheet::SpreadsheetServer& server) : m_server(server) {}
    virtual ~CCells() = default;

    // Raises the server's failure; a range that is not set reaches nothing.
    void SetItem(int32_t row, int32_t column, const sheet::CellValue& value);
    // Blocks of cells in one call; where that call fails, cell by cell, so that
    // what fails and what was written are as without it.
    void SetBlocks(const std::vector<sheet::CellBlock>& blocks);
    // Empties rows x columns cells from (row, column) in one call.
    void Clear(int32_t row, int32_t column, int32_t rows, int32_t columns);

    std::string m_strName;
    sheet::Handle m_range;

private:
    void LogWritePath(bool fast, const std::string& why);

    sheet::SpreadsheetServer& m_server;
    enum class WritePath { None, Fast, CellByCell } m_writePath = WritePath::None;
};
