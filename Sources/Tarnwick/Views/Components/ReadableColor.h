// ReadableColor: contrast ratios and the shade of a status colour (red,
// orange, green, blue, ...) that text in that colour may use: coloured text
// that carries information reaches 4.5 : 1 on its background in the light and
// the dark palette, keeping as much of its colour as it can.
#pragma once

#include <QColor>

#include <initializer_list>

class QPalette;

namespace tarnwick {

// The contrast ratio of two opaque colours (1 to 21), from their relative
// luminances.
double contrastRatio(const QColor& a, const QColor& b);

// The relative luminance of an opaque colour (0 for black, 1 for white).
double relativeLuminance(const QColor& color);

// `color` mixed toward `ink` in steps of 5 % until it reaches 4.5 : 1 against
// every one of `backgrounds`; `color` itself when it already does, `ink` when
// no step does.
QColor readableTextColor(const QColor& color, const QColor& ink, std::initializer_list<QColor> backgrounds);

// `color` mixed toward `ink` in steps of 5 % until it reaches `minimumRatio`
// against every one of `backgrounds`; `color` itself when it already does,
// `ink` when no step does. Lines and outlines ask for 3 : 1.
QColor colorReaching(double minimumRatio, const QColor& color, const QColor& ink,
                     std::initializer_list<QColor> backgrounds);

// The same toward the palette's text colour, against the window and the
// control background (Base).
QColor readableTextColor(const QColor& color, const QPalette& palette);

// `color` laid over the opaque `under` at its own opacity: the opaque colour
// that shows.
QColor composited(const QColor& color, const QColor& under);

// The colour of a label drawn on the opaque `fill` (a treemap cell, say):
// white or black, whichever contrasts more; that is at least 4.58 : 1 on
// any fill.
QColor labelColorOn(const QColor& fill);

}  // namespace tarnwick
