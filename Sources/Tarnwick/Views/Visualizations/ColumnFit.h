// ColumnFit: the widths of a table's columns for the width it is given, each
// column between the least it may take and the width it would like.
#pragma once

#include <span>
#include <vector>

namespace tarnwick {

// One column's widths in pixels: at least `minimum`, ideally `ideal`
// (`minimum` ≤ `ideal`; equal for a fixed column).
struct ColumnWidth {
    int minimum = 0;
    int ideal = 0;
};

// The widths of `columns` in `available` pixels. With room for every ideal,
// the ideals. With less, the columns that can give way shrink from their
// ideal towards their minimum, each by its share of the room they can give
// (ideal − minimum), so that together they fill `available` exactly. With
// less than the minimums' sum, the minimums (the table then scrolls
// sideways). Pure; any thread.
std::vector<int> fitColumns(std::span<const ColumnWidth> columns, int available);

}  // namespace tarnwick
