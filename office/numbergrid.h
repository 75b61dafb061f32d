#pragma once
// Blocks of cells laid out for Calc's chart data interface, which writes the
// cells of several ranges in one call: a grid holds the ranges and their
// values row by row, in the order Calc places them (rows, then columns, rising).
#include <vector>

#include "spreadsheetserver.h"

namespace office {

struct NumberGrid {
    std::vector<sheet::CellBlock> areas; // values left empty
    std::vector<std::vector<double>> rows;
};

// Where every block lies on one row and none overlap: one grid for each run of
// rows one below the other whose blocks take the same columns (a histogram
// row, or rows of one layout). Else one grid per block. Throws
// std::domain_error for a value the interface cannot carry: a text, or
// DBL_MIN, its "not a number" in Calc (getNotANumber), which some versions
// take for "empty the cell"; std::invalid_argument for a block without one
// value per cell.
std::vector<NumberGrid> NumberGrids(const std::vector<sheet::CellBlock>& blocks);

} // namespace office
