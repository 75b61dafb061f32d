/*
 * Turns blocks of cells into grids of plain numbers, each meant for one write call. NumberGrids
 * checks the size of each block, then has RowsOf sort the blocks by row and column. If that works,
 * consecutive rows with the same column layout are merged into one grid; if not, each block
 * becomes a grid of its own. Values pass through number on the way, so one that cannot be written
 * throws and no grids are returned.
 */
#include "numbergrid.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <stdexcept>

namespace office {

namespace {

double number(const sheet::CellValue& value)
{
    if (std::holds_alternative<std::string>(value))
        throw std::domain_error("a text cannot go with the numbers of a block");
    const double n = std::holds_alternative<double>(value) ? std::get<double>(value) : std::get<int32_t>(value);
    if (n == DBL_MIN)
        throw std::domain_error("DBL_MIN is the interface's \"not a number\"");
    return n;
}

void check(const sheet::CellBlock& b)
{
    // Both factors are widened before multiplying, so large dimensions do not overflow int32_t.
    if (b.rows < 1 || b.columns < 1 || b.values.size() != static_cast<size_t>(b.rows) * static_cast<size_t>(b.columns))
        throw std::invalid_argument("a block of cells needs one value per cell");
}

NumberGrid grid(const sheet::CellBlock& b)
{
    NumberGrid g{{{b.row, b.column, b.rows, b.columns, {}}}, {}};
    for (int32_t r = 0; r < b.rows; ++r) {
        // Values lie row by row: in a block 3 columns wide, r = 2 starts at index 6.
        const auto first = b.values.begin() + r * b.columns;
        std::vector<double>& row = g.rows.emplace_back();
        std::transform(first, first + b.columns, std::back_inserter(row), number);
    }
    return g;
}

// The blocks of each row, by column; empty when a block spans rows or two
// blocks of a row overlap.
std::map<int32_t, std::vector<const sheet::CellBlock*>> RowsOf(const std::vector<sheet::CellBlock>& blocks)
{
    std::map<int32_t, std::vector<const sheet::CellBlock*>> rows;
    for (const sheet::CellBlock& b : blocks) {
        if (b.rows != 1)
            return {};
        // The map points into the caller's vector, which has to outlive it unchanged.
        rows[b.row].push_back(&b);
    }
    for (auto& [row, line] : rows) {
        std::sort(line.begin(), line.end(), [](auto a, auto b) { return a->column < b->column; });
        // A block at column 5 that is 3 wide takes columns 5 to 7, so a next one at 7 overlaps and
        // one at 8 does not.
        for (size_t i = 1; i < line.size(); ++i)
            if (line[i]->column < line[i - 1]->column + line[i - 1]->columns)
                return {};
    }
    return rows;
}

bool SameColumns(const std::vector<const sheet::CellBlock*>& a, const std::vector<const sheet::CellBlock*>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](auto x, auto y) { return x->column == y->column && x->columns == y->columns; });
}

} // namespace

std::vector<NumberGrid> NumberGrids(const std::vector<sheet::CellBlock>& blocks)
{
    std::for_each(blocks.begin(), blocks.end(), check);
    const auto rows = RowsOf(blocks);
    std::vector<NumberGrid> grids;
    if (rows.empty()) {
        // In the caller's order: where blocks overlap, the later one stays.
        std::transform(blocks.begin(), blocks.end(), std::back_inserter(grids), grid);
        return grids;
    }
    // Rows one below the other with the same columns share a grid: one call
    // writes them all, and the cells between their blocks stay as they are.
    const std::vector<const sheet::CellBlock*>* above = nullptr;
    int32_t aboveRow = 0;
    for (const auto& [row, line] : rows) {
        // Rows 4 and 5 with equal columns share a grid; a following row 7 starts another, since 7
        // is not 5 + 1.
        if (!above || row != aboveRow + 1 || !SameColumns(*above, line)) {
            NumberGrid& g = grids.emplace_back();
            for (const sheet::CellBlock* b : line)
                g.areas.push_back({row, b->column, 0, b->columns, {}});
        }
        NumberGrid& g = grids.back();
        // Areas start with 0 rows and grow here, which keeps their height equal to the number of
        // lines in g.rows.
        for (sheet::CellBlock& area : g.areas)
            ++area.rows;
        std::vector<double>& numbers = g.rows.emplace_back();
        for (const sheet::CellBlock* b : line)
            std::transform(b->values.begin(), b->values.end(), std::back_inserter(numbers), number);
        above = &line;
        aboveRow = row;
    }
    return grids;
}

} // namespace office
