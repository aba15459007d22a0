// Palettes: the application's own light and dark palettes for the Fusion
// style, and the one function that puts one of them on the whole application.
#pragma once

#include <QPalette>

namespace tarnwick {

// The two looks the application can wear.
enum class Appearance { light, dark };

// The light palette: every colour role set in the Active, Inactive and
// Disabled groups (disabled text greyed, disabled selections muted).
QPalette lightPalette();
// The dark palette, with the same roles and groups as the light one.
QPalette darkPalette();
// The palette of `appearance`.
QPalette palette(Appearance appearance);

// Gives the application its style (Fusion with strong control outlines, only
// when it has another) and the
// palette of `appearance` (only when it shows another), so that every widget
// gets one QEvent::PaletteChange and repaints. Does nothing without a
// QApplication. GUI thread only.
void applyAppearancePalette(Appearance appearance);

// The appearance whose palette the application shows: dark when its window
// colour is dark, else light. GUI thread only.
Appearance currentAppearance();

}  // namespace tarnwick
