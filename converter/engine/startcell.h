#pragma once
#include <string>

struct CellPos {
    int row = 1;
    int column = 1;
};

// Engine texts are UTF-8. Where a text is narrowed to bytes, each UTF-16
// code unit becomes its low byte.
std::string narrowcodeunits(const std::string& utf8);

// First run of letters directly followed by digits, anywhere in the text;
// A1 when there is none.
CellPos parsestartcell(const std::string& startCell);
