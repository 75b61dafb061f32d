#include "numbergrid.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

namespace office {

namespace {

double number(const sheet::CellValue& value)
{
    if (std::holds_alternative<std::string>(value))
        throw std::invalid_argument("a text cannot go with the numbers of a block");
    const double n = std::holds_alternative<double>(value) ? std::get<double>(value) : std::get<int32_t>(value);
    if (n == DBL_MIN)
        throw std::invalid_argument("DBL_MIN is the interface's \"not a number\"");
    return n;
}

void check(const sheet::CellBlock& b)
{
    if (b.rows < 1 || b.columns < 1 || b.values.size() != static_cast<size_t>(b.rows) * static_cast<size_t>(b.columns))
        throw std::invalid_argument("a block of cells needs one value per cell");
}

NumberGrid grid(const sheet::CellBlock& b)
{
    NumberGrid g{{{b.row, b.column, b.rows, b.columns, {}}}, {}};
    for (int32_t r = 0; r < b.rows; ++r) {
        const auto first = b.values.begin() + r * b.columns;
        std::vector<double>& row = g.rows.emplace_back();
        std::transform(first, first + b.columns, std::back_inserter(row), number);
    }
    return g;
}

bool oneRow(const std::vector<const sheet::CellBlock*>& sorted)
{
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i]->rows != 1 || sorted[i]->row != sorted[0]->row)
            return false;
        if (i > 0 && sorted[i]->column < sorted[i - 1]->column + sorted[i - 1]->columns)
            return false;
    }
    return true;
}

} // namespace

std::vector<NumberGrid> NumberGrids(const std::vector<sheet::CellBlock>& blocks)
{
    std::for_each(blocks.begin(), blocks.end(), check);
    std::vector<const sheet::CellBlock*> sorted;
    for (const sheet::CellBlock& b : blocks)
        sorted.push_back(&b);
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->column < b->column; });
    std::vector<NumberGrid> grids;
    if (blocks.empty() || !oneRow(sorted)) {
        // In the caller's order: where blocks overlap, the later one stays.
        std::transform(blocks.begin(), blocks.end(), std::back_inserter(grids), grid);
        return grids;
    }
    NumberGrid& row = grids.emplace_back();
    row.rows.emplace_back();
    for (const sheet::CellBlock* b : sorted) {
        row.areas.push_back({b->row, b->column, 1, b->columns, {}});
        std::transform(b->values.begin(), b->values.end(), std::back_inserter(row.rows[0]), number);
    }
    return grids;
}

} // namespace office
