#pragma once
// Looks into an office over a connection of its own, to check what the code
// under test did: documents, sheets and cells.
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
    void OpenHidden(const std::string& path);
    int Documents();           // open spreadsheet documents
    bool IsOpen(const std::string& path);
    void CloseDocument(const std::string& path);
    std::vector<std::string> SheetNames(const std::string& path);
    std::string ActiveSheet(const std::string& path);
    bool AutomaticCalculation(const std::string& path);
    // "" for an empty cell, the number as %g for a value, "'text" for a text.
    std::string Cell(const std::string& path, const std::string& sheet, int row, int column);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
