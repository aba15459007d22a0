/*
 * Measures contrast between colours and searches for a shade that reaches a wanted ratio. Channels
 * are made linear, weighted into a luminance, and two luminances give the ratio on which
 * colorReaching() and labelColorOn() decide.
 */
#include "Tarnwick/Views/Components/ReadableColor.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Undoes the sRGB curve for one channel from 0 to 1: a short straight piece near black, a power
// curve above it. A channel of 0.5 gives about 0.214.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The result is opaque, whatever the alpha of the two colours.
QColor mixed(const QColor& from, const QColor& to, double amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

}  // namespace

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The order of the colours does not matter. The 0.05 keeps the divisor above zero for black: white
// on black gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the first candidate that passes, thus the one with the least ink: step 7 is 35 % ink,
// step 20 all ink. With no backgrounds every candidate passes, so the colour comes back at step 0.
QColor colorReaching(double minimumRatio, const QColor& color, const QColor& ink,
                     std::initializer_list<QColor> backgrounds) {
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = step == 0 ? color.toRgb() : mixed(color.toRgb(), ink.toRgb(), step * 0.05);
        const bool readable = std::all_of(backgrounds.begin(), backgrounds.end(), [&candidate, minimumRatio](const QColor& background) {
            return contrastRatio(candidate, background) >= minimumRatio;
        });
        if (readable) return candidate;
    }
    return ink;
}

QColor readableTextColor(const QColor& color, const QColor& ink, std::initializer_list<QColor> backgrounds) {
    return colorReaching(4.5, color, ink, backgrounds);
}

QColor readableTextColor(const QColor& color, const QPalette& palette) {
    return readableTextColor(color, palette.color(QPalette::WindowText),
                             {palette.color(QPalette::Window), palette.color(QPalette::Base)});
}

QColor composited(const QColor& color, const QColor& under) {
    const QColor top = color.toRgb();
    // The opacity is used once, as the mixing amount.
    const QColor opaqueTop = QColor::fromRgbF(top.redF(), top.greenF(), top.blueF());
    return mixed(under.toRgb(), opaqueTop, top.alphaF());
}

QColor labelColorOn(const QColor& fill) {
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // The two ratios meet at a luminance of about 0.179, both near 4.58; darker fills get white,
    // lighter ones black.
    return contrastRatio(white, fill) >= contrastRatio(black, fill) ? white : black;
}

}  // namespace tarnwick
