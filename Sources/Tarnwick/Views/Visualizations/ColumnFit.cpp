#include "Tarnwick/Views/Visualizations/ColumnFit.h"

#include <cstdint>

namespace tarnwick {

std::vector<int> fitColumns(std::span<const ColumnWidth> columns, int available) {
    std::vector<int> widths;
    widths.reserve(columns.size());
    std::int64_t ideal = 0;
    std::int64_t slack = 0;
    for (const ColumnWidth& column : columns) {
        ideal += column.ideal;
        slack += column.ideal - column.minimum;
    }
    const std::int64_t shortfall = ideal - available;
    if (shortfall <= 0 || slack <= 0) {
        for (const ColumnWidth& column : columns) widths.push_back(column.ideal);
        return widths;
    }
    if (shortfall >= slack) {
        for (const ColumnWidth& column : columns) widths.push_back(column.minimum);
        return widths;
    }
    // Each column gives up its share of the shortfall, rounded down from the
    // running total so that the shares add up to the shortfall exactly.
    std::int64_t given = 0;
    std::int64_t slackSoFar = 0;
    for (const ColumnWidth& column : columns) {
        slackSoFar += column.ideal - column.minimum;
        const std::int64_t owed = shortfall * slackSoFar / slack;
        widths.push_back(column.ideal - static_cast<int>(owed - given));
        given = owed;
    }
    return widths;
}

}  // namespace tarnwick
