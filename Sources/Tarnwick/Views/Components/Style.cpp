/*
 * Supplies the fonts and text colours the widgets share and keeps text in step with the palette.
 * Colours are computed from the palette passed in on each call, so a widget must ask again after a
 * palette change; `followPalette` does that through an event filter, and `Label` through its own
 * `changeEvent`. The label writes its colour into its own palette, so it derives the tone from its
 * parent's palette and guards against the change event it causes itself.
 */
#include "Tarnwick/Views/Components/Style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QEvent>
#include <QWidget>

#include <cmath>
#include <utility>

#include "Tarnwick/Views/Components/ReadableColor.h"

namespace tarnwick::style {

namespace {

void applySize(QFont& font, qreal pixelSize) {
    // A size within 0.01 of a whole number counts as whole, so rounding noise does not send it
    // through points; 12.5 does go that way and becomes 9.375 points.
    if (std::abs(pixelSize - std::round(pixelSize)) < 0.01) {
        font.setPixelSize(static_cast<int>(std::round(pixelSize)));
    } else {
        // QFont keeps whole pixel sizes only; a fractional one goes through
        // points at the logical 96 dots per inch that pixels are measured in.
        font.setPointSizeF(pixelSize * 72.0 / 96.0);
    }
}

}  // namespace

QFont font(qreal pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    applySize(f, pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monospacedFont(qreal pixelSize, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    applySize(f, pixelSize);
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return font(26);
        case TextStyle::title: return font(22);
        case TextStyle::title2: return font(17);
        case TextStyle::title3: return font(15);
        case TextStyle::headline: return font(13, QFont::DemiBold);
        case TextStyle::body: return font(13);
        case TextStyle::callout: return font(12);
        case TextStyle::subheadline: return font(11);
        case TextStyle::footnote:
        case TextStyle::caption:
        case TextStyle::caption2: return font(10);
    }
    return font(13);
}

namespace {

QColor faded(const QPalette& palette, qreal opacity) {
    QColor c = palette.color(QPalette::WindowText);
    // Multiplied with the text colour's own alpha: a text at 0.8 gives 0.6 for the secondary
    // tone's 0.75.
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

}  // namespace

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
// Raised from the usual 55 % and 30 %, which read at 3.7 : 1 and 1.9 : 1 on
// the light window: too faint for the captions that carry figures.
QColor secondary(const QPalette& palette) { return faded(palette, 0.75); }
QColor tertiary(const QPalette& palette) { return faded(palette, 0.65); }
QColor quaternary(const QPalette& palette) { return faded(palette, 0.18); }
QColor controlBackground(const QPalette& palette) { return palette.color(QPalette::Base); }

// Mixes 60 % text and 40 % window into an opaque colour instead of fading the text, so what lies
// behind does not alter it: black text on a white window gives 0.4 in each channel.
QColor controlOutline(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    constexpr float kShare = 0.6f;
    return QColor::fromRgbF(text.redF() * kShare + window.redF() * (1 - kShare),
                            text.greenF() * kShare + window.greenF() * (1 - kShare),
                            text.blueF() * kShare + window.blueF() * (1 - kShare));
}

QColor focusRing(const QPalette& palette) {
    return colorReaching(3.0, palette.color(QPalette::Highlight), palette.color(QPalette::WindowText),
                         {palette.color(QPalette::Window), palette.color(QPalette::Base),
                          palette.color(QPalette::Button), palette.color(QPalette::AlternateBase),
                          // The lit faces the style draws buttons with.
                          palette.color(QPalette::Light), palette.color(QPalette::Midlight)});
}

QColor material(const QPalette& palette) {
    QColor c = palette.color(QPalette::Window);
    c.setAlphaF(0.85f);
    return c;
}

QColor toneColor(const QPalette& palette, Tone tone) {
    switch (tone) {
        case Tone::primary: return primary(palette);
        case Tone::secondary: return secondary(palette);
        case Tone::tertiary: return tertiary(palette);
        case Tone::quaternary: return quaternary(palette);
    }
    return primary(palette);
}

namespace {

// Runs its callback on each palette change of the widget it is a child of.
class PaletteFollower final : public QObject {
  public:
    PaletteFollower(QWidget* widget, std::function<void()> refresh)
        : QObject(widget), refresh_(std::move(refresh)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::PaletteChange) refresh_();
        // False lets the event go on to the widget, which still has to handle it.
        return false;
    }

  private:
    std::function<void()> refresh_;
};

}  // namespace

void followPalette(QWidget* widget, std::function<void()> refresh) {
    // Runs once right away, so the caller needs no first call of its own, and before the move
    // below, after which `refresh` must not be called.
    refresh();
    // The widget owns the follower as its parent and deletes it, so whatever the callback captures
    // must last as long as the widget.
    new PaletteFollower(widget, std::move(refresh));
}

Label::Label(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    setFont(font);
    applyColor();
}

void Label::setTone(Tone tone) {
    tone_ = tone;
    // A new tone drops the fixed colour, which would otherwise win in `applyColor`.
    color_.reset();
    applyColor();
}

void Label::setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    applyColor();
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new parent can bring another inherited text colour, so the tone is derived again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void Label::applyColor() {
    if (applying_) return;
    // The tone derives from the text colour this label inherits, not from its
    // own (already toned) palette.
    const QPalette inherited =
        parentWidget() ? parentWidget()->palette() : QGuiApplication::palette();
    // Taken from the label's own palette, the secondary tone would fade further at each pass:
    // 0.75, then 0.5625.
    const QColor wanted = color_ ? *color_ : toneColor(inherited, tone_);
    if (palette().color(QPalette::WindowText) == wanted) return;
    // `setPalette` sends this label a palette change before it returns, which comes back here
    // through `changeEvent`; the flag ends that inner call.
    applying_ = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, wanted);
    p.setColor(QPalette::Text, wanted);
    setPalette(p);
    applying_ = false;
}

}  // namespace tarnwick::style
