#pragma once
// Writes a grid of numbers into a sheet in three round trips: the cells of the
// grid are cut out of a container of column stripes kept in the office (one
// per sheet and set of columns, made at its first use), the cut-out is asked
// for its data array, and it takes the values in one call.
//
// The container's ranges follow the sheet when sheets are moved or put before
// it, so a write at the sheet's index as we knew it then finds nothing and is
// refused. When the sheet is removed, Calc moves them to a neighbour, which may
// take the same index (the first sheet). So the container also holds the whole
// sheet after ours, and the cut-out reaches one column past the grid: that
// column is in no stripe, so whenever the sheet after ours comes down onto our
// index the cut-out has a column too many, and the write is refused as well.
// A refused write changes no cell. The caller looks at the sheet (its name)
// before a container is made and after a refusal; a sheet object answers for
// whatever sheet took its place.
#include <vector>

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>

#include "numbergrid.h"

namespace office {

class Stripes {
public:
    // Whether the sheet has a container for the grid's columns.
    bool Knows(const css::uno::Reference<css::uno::XInterface>& sheet, const NumberGrid& grid) const;
    // false: refused as above, nothing written. Other failures are thrown.
    bool Write(const css::uno::Reference<css::uno::XInterface>& sheet, const css::uno::Reference<css::frame::XModel>& book,
               const NumberGrid& grid);
    // The sheet's containers are made anew at their next use.
    void Forget(const css::uno::Reference<css::uno::XInterface>& sheet);
    // All of them: the office they lived in is gone.
    void Clear() { m_containers.clear(); }

private:
    struct Container {
        // The sheet object we were given, compared by identity (comparing
        // references asks the office); held, so no other takes its address.
        css::uno::Reference<css::uno::XInterface> sheet;
        std::vector<std::pair<int32_t, int32_t>> columns; // first column and count of each area
        sal_Int16 index;
        css::uno::Reference<css::sheet::XCellRangesQuery> query;
    };

    const Container* Known(const css::uno::Reference<css::uno::XInterface>& sheet, const NumberGrid& grid) const;
    const Container& Make(const css::uno::Reference<css::uno::XInterface>& sheet,
                          const css::uno::Reference<css::frame::XModel>& book, const NumberGrid& grid);

    std::vector<Container> m_containers;
};

} // namespace office
