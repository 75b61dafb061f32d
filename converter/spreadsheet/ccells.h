#pragma once
#include <functional>
#include <string>

#include "spreadsheetserver.h"

// The server as a connection calls it: every call is refused once `refused`
// says so, so that a conversion the dialog let go stops writing into the
// workbook at its next call.
class ServerGate {
public:
    explicit ServerGate(sheet::SpreadsheetServer& server, std::function<bool()> refused = {})
        : m_server(server), m_refused(std::move(refused))
    {
    }
    sheet::SpreadsheetServer* operator->() const
    {
        if (m_refused && m_refused())
            throw sheet::StatusFailure("The conversion was abandoned");
        return &m_server;
    }

private:
    sheet::SpreadsheetServer& m_server;
    std::function<bool()> m_refused;
};

// One target sheet: its name as the server spells it and its range of cells.
// How cells are written is decided here alone: the server's call for blocks
// or a rectangle, and where the server refuses it, cell by cell.
class CCells {
public:
    explicit CCells(const ServerGate& server) : m_server(server) {}
    virtual ~CCells() = default;

    // Raises the server's failure; a range that is not set reaches nothing.
    void SetItem(int32_t row, int32_t column, const sheet::CellValue& value);
    // Blocks of cells in one call; where that call fails, cell by cell, so that
    // what fails and what was written are as without it.
    void SetBlocks(const std::vector<sheet::CellBlock>& blocks);
    // Empties rows x columns cells from (row, column) in one call.
    void Clear(int32_t row, int32_t column, int32_t rows, int32_t columns);
    // Where rows x columns cells from (row, column) hold something.
    sheet::RowSpan RowsWithContent(int32_t row, int32_t column, int32_t rows, int32_t columns);

    // The sheet's range of cells and its name as the server spells it.
    void Attach(sheet::Handle range, std::string name)
    {
        m_range = std::move(range);
        m_strName = std::move(name);
    }
    // The range let go; the name stays.
    void Release() { m_range.reset(); }
    const std::string& Name() const { return m_strName; }
    bool Attached() const { return m_range != nullptr; }

private:
    std::string m_strName;
    sheet::Handle m_range;
    void LogWritePath(bool fast, const std::string& why);

    const ServerGate& m_server;
    enum class WritePath { None, Fast, CellByCell } m_writePath = WritePath::None;
};

// Empties the first rows x columns cells of both sheets: one call a sheet, and
// where the server refuses, cell by cell, a cell of each sheet in turn, so that
// what fails and how far the clearing got are as without the range calls.
void ClearBoth(CCells& first, CCells& second, int32_t rows, int32_t columns);
