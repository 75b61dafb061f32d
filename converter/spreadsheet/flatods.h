#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One sheet's numbers by (row, column), both from 1.
struct FlatSheet {
    std::string name;
    std::map<std::pair<int32_t, int32_t>, double> cells;
};

// The sheets as a flat OpenDocument spreadsheet (.fods): one XML file that
// the office opens as it opens its own, written without the office. Whole or
// not at all: a hidden name beside it takes the file's name once written and
// synced. False with why when none was written.
bool writeflatods(const std::string& path, const std::vector<FlatSheet>& sheets, std::string& why);
