// Contrast: the WCAG contrast ratio, computed here on its own so that tests
// of the application's colours check them against an independent reference.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace tarnwick::testing {

// The relative luminance of an opaque colour (0 for black, 1 for white).
inline double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The contrast ratio of two opaque colours (1 to 21).
inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace tarnwick::testing
