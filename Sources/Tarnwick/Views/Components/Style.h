// Style: the application's fonts, text styles and label colours. Sizes are in
// device-independent pixels; label colours derive from the palette, so they
// follow light and dark.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>
#include <optional>

class QPalette;
class QWidget;

namespace tarnwick::style {

// The named text styles, with their pixel sizes: largeTitle 26, title 22,
// title2 17, title3 15, headline 13 semibold, body 13, callout 12,
// subheadline 11, footnote 10, caption 10, caption2 10.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

// The application font at `pixelSize` (fractions allowed) and `weight`.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at `pixelSize` and `weight`.
QFont monospacedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The font of a named text style.
QFont font(TextStyle style);

// Label colours: primary = WindowText; secondary, tertiary and quaternary the
// same at 75 %, 65 % and 18 % opacity. Secondary and tertiary text reaches
// 4.5 : 1 on the window, the control background and cards in both palettes
// (tertiary the lighter of the two); quaternary is for separators and
// decoration only, never for text that carries information.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
// The outline of controls (check boxes, buttons, text fields): an opaque mix
// of the text and the window colour that reaches 3 : 1 against the window and
// the control background in both palettes.
QColor controlOutline(const QPalette& palette);
// The keyboard focus ring: the highlight colour, opaque, moved toward the
// text colour until it reaches 3 : 1 against the window, the control
// background, buttons (their lit faces too) and alternate rows in both
// palettes. Every focus ring
// is drawn in it (our own controls and the application style's frames); on a
// face filled with the highlight colour the ring is drawn in HighlightedText.
QColor focusRing(const QPalette& palette);
// The control background (Base) and the material behind bars (Window at 85 %).
QColor controlBackground(const QPalette& palette);
QColor material(const QPalette& palette);

// The label colour tones.
enum class Tone { primary, secondary, tertiary, quaternary };
QColor toneColor(const QPalette& palette, Tone tone);

// Calls `refresh` now and again whenever `widget`'s palette changes (the
// application switching light and dark included), for as long as the widget
// lives: the place to re-tint a symbol icon or rebuild a cached picture drawn
// in palette colours. GUI thread only.
void followPalette(QWidget* widget, std::function<void()> refresh);

// A label drawn in a tone of the palette's text colour (kept right when the
// palette changes, light to dark) or in a fixed colour.
class Label : public QLabel {
    Q_OBJECT
  public:
    Label(const QString& text, const QFont& font, Tone tone = Tone::primary,
          QWidget* parent = nullptr);

    void setTone(Tone tone);
    // A fixed colour instead of a tone; std::nullopt returns to the tone.
    void setColor(std::optional<QColor> color);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColor();

    Tone tone_;
    std::optional<QColor> color_;
    bool applying_ = false;
};

}  // namespace tarnwick::style
