#pragma once
// Looks into an office over a connection of its own: makes workbooks, and reads
// back what Gridmule wrote into them. For the dry run and the tests.
#include <memory>
#include <string>
#include <vector>

class OfficeProbe {
public:
    explicit OfficeProbe(const std::string& pipe, double seconds = 90);
    ~OfficeProbe();

    bool connected() const;
    // A new spreadsheet file on disk with these sheets; nothing stays open.
    void CreateWorkbook(const std::string& path, const std::vector<std::string>& sheets);
    void OpenHidden(const std::string& path, bool readOnly = false);
    int Documents();           // open spreadsheet documents
    bool IsOpen(const std::string& path);
    void CloseDocument(const std::string& path);
    std::vector<std::string> SheetNames(const std::string& path);
    std::string ActiveSheet(const std::string& path);
    bool AutomaticCalculation(const std::string& path);
    // "" for an empty cell, the number as %g for a value, "'text" for a text.
    std::string Cell(const std::string& path, const std::string& sheet, int row, int column);
    // What a user does to an open workbook during a run.
    void SetValue(const std::string& path, const std::string& sheet, int row, int column, double value);
    void RemoveSheet(const std::string& path, const std::string& sheet);
    void InsertSheet(const std::string& path, const std::string& sheet, int position); // from 0
    void ProtectSheet(const std::string& path, const std::string& sheet);
    bool ReadOnly(const std::string& path);
    // A copy of the document as it is now in the office, in the format of the file name's extension.
    void SaveCopy(const std::string& path, const std::string& copy);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
