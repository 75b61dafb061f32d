/*
 * Puts a gate in front of another spreadsheet server: a forwarding method first runs the shared
 * check, then passes its arguments and result through unchanged. When the check throws, the inner
 * server is not reached. The wrapper keeps no workbook state of its own, only the inner server and
 * the question it asks before a call.
 */
#pragma once
#include <functional>

#include "spreadsheetserver.h"

// Refuses every call once the worker has been abandoned, so that a worker the
// dialog let go stops writing into the workbook at its next call.
class AbandonableServer : public sheet::SpreadsheetServer {
public:
    // The inner server is held by reference, so it must outlive this object; the callback is moved
    // in and must not be empty, since calling an empty std::function throws
    // std::bad_function_call.
    AbandonableServer(sheet::SpreadsheetServer& inner, std::function<bool()> abandoned)
        : m_inner(inner), m_abandoned(std::move(abandoned))
    {
    }

    // The comma operator finishes its left side before starting its right, so a throw from Check
    // leaves the inner call unmade.
    bool IsInstalled() override { return Check(), m_inner.IsInstalled(); }
    sheet::Handle GetActiveObject() override { return Check(), m_inner.GetActiveObject(); }
    sheet::Handle StartServer() override { return Check(), m_inner.StartServer(); }
    sheet::Handle Workbooks(const sheet::Handle& a) override { return Check(), m_inner.Workbooks(a); }
    int32_t Count(const sheet::Handle& c) override { return Check(), m_inner.Count(c); }
    sheet::Handle Item(const sheet::Handle& c, int32_t i) override { return Check(), m_inner.Item(c, i); }
    std::string Name(const sheet::Handle& o) override { return Check(), m_inner.Name(o); }
    std::string FullName(const sheet::Handle& w) override { return Check(), m_inner.FullName(w); }
    bool ReadOnly(const sheet::Handle& w) override { return Check(), m_inner.ReadOnly(w); }
    void Activate(const sheet::Handle& o) override { Check(), m_inner.Activate(o); }
    void Open(const sheet::Handle& w, const std::string& p) override { Check(), m_inner.Open(w, p); }
    void SetVisible(const sheet::Handle& a) override { Check(), m_inner.SetVisible(a); }
    sheet::Handle Sheets(const sheet::Handle& w) override { return Check(), m_inner.Sheets(w); }
    void AddWorksheetAfter(const sheet::Handle& s, const sheet::Handle& a) override { Check(), m_inner.AddWorksheetAfter(s, a); }
    void SetName(const sheet::Handle& s, const std::string& n) override { Check(), m_inner.SetName(s, n); }
    sheet::Handle Cells(const sheet::Handle& s) override { return Check(), m_inner.Cells(s); }
    void SetCell(const sheet::Handle& r, int32_t row, int32_t col, const sheet::CellValue& v) override
    {
        Check(), m_inner.SetCell(r, row, col, v);
    }
    // One check covers the whole vector: abandonment during the inner call does not stop the
    // remaining blocks here.
    void SetBlocks(const sheet::Handle& r, const std::vector<sheet::CellBlock>& b) override { Check(), m_inner.SetBlocks(r, b); }
    void ClearCells(const sheet::Handle& r, int32_t row, int32_t col, int32_t rows, int32_t cols) override
    {
        Check(), m_inner.ClearCells(r, row, col, rows, cols);
    }
    void SetCalculation(const sheet::Handle& a, int32_t m) override { Check(), m_inner.SetCalculation(a, m); }
    int32_t Type(const sheet::Handle& s) override { return Check(), m_inner.Type(s); }
    void EnableCalculation(const sheet::Handle& s) override { Check(), m_inner.EnableCalculation(s); }

private:
    void Check() const
    {
        // Asked afresh each time and not remembered, so calls pass again if the answer returns to
        // false. Handlers for sheet::ServerFailure catch this exception, those for
        // sheet::ServerLost do not.
        if (m_abandoned())
            throw sheet::StatusFailure("The conversion was abandoned");
    }

    sheet::SpreadsheetServer& m_inner;
    std::function<bool()> m_abandoned;
};
