/*
 * Builds the light and dark palettes from plain colour tables and puts one of them on the
 * application. Each table goes through build, which expands it into the three colour groups, and
 * the result is kept for the life of the process. applyAppearancePalette settles the style first
 * and the palette second, and skips whichever is already in place, so repeated calls are cheap.
 * The current appearance is not stored anywhere: currentAppearance reads it back from the
 * application's palette.
 */
#include "Tarnwick/Views/Components/Palettes.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>

#include <cstdint>

#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

// One palette's colours, as 0xRRGGBB: the active ones and the disabled ones.
// Inactive windows keep the active colours, as Fusion's own palette does.
struct PaletteColors {
    // The tables below name these fields in this order, as designated initialisers require. A
    // field left out of a table would silently become 0, which is black, so a new field needs a
    // value in both tables.
    std::uint32_t window, windowText, base, alternateBase, text, button, buttonText, brightText;
    std::uint32_t highlight, highlightedText, placeholderText, toolTipBase, toolTipText;
    std::uint32_t link, linkVisited, light, midlight, mid, dark, shadow;
    // Disabled group.
    std::uint32_t disabledText, disabledBase, disabledButton, disabledHighlight,
        disabledHighlightedText, disabledPlaceholderText;
};

// Works in two passes: `set` writes a colour to all three groups, then `disabled` overwrites the
// Disabled group for some roles. The order matters, since running `set` last would wipe out the
// disabled colours.
QPalette build(const PaletteColors& c) {
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, std::uint32_t color) {
        p.setColor(QPalette::Active, role, colorFromHex(color));
        p.setColor(QPalette::Inactive, role, colorFromHex(color));
        p.setColor(QPalette::Disabled, role, colorFromHex(color));
    };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, c.windowText);
    set(QPalette::Base, c.base);
    set(QPalette::AlternateBase, c.alternateBase);
    set(QPalette::Text, c.text);
    set(QPalette::Button, c.button);
    set(QPalette::ButtonText, c.buttonText);
    set(QPalette::BrightText, c.brightText);
    set(QPalette::Highlight, c.highlight);
    set(QPalette::HighlightedText, c.highlightedText);
    set(QPalette::PlaceholderText, c.placeholderText);
    set(QPalette::ToolTipBase, c.toolTipBase);
    set(QPalette::ToolTipText, c.toolTipText);
    set(QPalette::Link, c.link);
    set(QPalette::LinkVisited, c.linkVisited);
    set(QPalette::Light, c.light);
    set(QPalette::Midlight, c.midlight);
    set(QPalette::Mid, c.mid);
    set(QPalette::Dark, c.dark);
    set(QPalette::Shadow, c.shadow);

    // Roles not listed here keep their active colour when disabled: Window, AlternateBase,
    // BrightText, the tool tip pair and the shades from Light to Shadow. In the light palette a
    // disabled Base turns from 0xFFFFFF to 0xF7F7F8, while Window stays 0xF2F2F4.
    const auto disabled = [&p](QPalette::ColorRole role, std::uint32_t color) {
        p.setColor(QPalette::Disabled, role, colorFromHex(color));
    };
    disabled(QPalette::WindowText, c.disabledText);
    disabled(QPalette::Text, c.disabledText);
    disabled(QPalette::ButtonText, c.disabledText);
    disabled(QPalette::Base, c.disabledBase);
    disabled(QPalette::Button, c.disabledButton);
    disabled(QPalette::Highlight, c.disabledHighlight);
    disabled(QPalette::HighlightedText, c.disabledHighlightedText);
    disabled(QPalette::PlaceholderText, c.disabledPlaceholderText);
    // Links share the disabled text colour, so a disabled link looks the same whether visited or
    // not.
    disabled(QPalette::Link, c.disabledText);
    disabled(QPalette::LinkVisited, c.disabledText);
    return p;
}

}  // namespace

QPalette lightPalette() {
    // Built on the first call and then shared; callers get a copy, so changing the returned
    // palette does not affect later calls.
    static const QPalette palette = build({
        .window = 0xF2F2F4,
        .windowText = 0x1D1D1F,
        .base = 0xFFFFFF,
        .alternateBase = 0xF5F5F7,
        .text = 0x1D1D1F,
        .button = 0xF7F7F8,
        .buttonText = 0x1D1D1F,
        .brightText = 0xFFFFFF,
        .highlight = 0x0A64D6,
        .highlightedText = 0xFFFFFF,
        .placeholderText = 0x6E6E73,
        .toolTipBase = 0xFFFFFF,
        .toolTipText = 0x1D1D1F,
        .link = 0x0A64D6,
        .linkVisited = 0x6A3FC1,
        .light = 0xFFFFFF,
        .midlight = 0xFAFAFB,
        .mid = 0xC7C7CC,
        .dark = 0xA1A1A6,
        .shadow = 0x6E6E73,
        .disabledText = 0xA1A1A6,
        .disabledBase = 0xF7F7F8,
        .disabledButton = 0xEFEFF1,
        .disabledHighlight = 0xC7C7CC,
        .disabledHighlightedText = 0xFFFFFF,
        .disabledPlaceholderText = 0xC2C2C6,
    });
    return palette;
}

QPalette darkPalette() {
    static const QPalette palette = build({
        .window = 0x232326,
        .windowText = 0xF2F2F7,
        .base = 0x1A1A1C,
        .alternateBase = 0x262629,
        .text = 0xF2F2F7,
        .button = 0x313135,
        .buttonText = 0xF2F2F7,
        .brightText = 0xFFFFFF,
        .highlight = 0x2A6AD6,
        .highlightedText = 0xFFFFFF,
        .placeholderText = 0x8E8E93,
        .toolTipBase = 0x2C2C2F,
        .toolTipText = 0xF2F2F7,
        .link = 0x4C9AFF,
        .linkVisited = 0xA98BFF,
        .light = 0x4A4A4F,
        .midlight = 0x3B3B3F,
        .mid = 0x2A2A2D,
        .dark = 0x141416,
        .shadow = 0x000000,
        .disabledText = 0x6C6C70,
        .disabledBase = 0x1F1F21,
        .disabledButton = 0x2A2A2D,
        .disabledHighlight = 0x3A3A3E,
        .disabledHighlightedText = 0x9A9A9E,
        .disabledPlaceholderText = 0x555559,
    });
    return palette;
}

QPalette palette(Appearance appearance) {
    return appearance == Appearance::dark ? darkPalette() : lightPalette();
}

void applyAppearancePalette(Appearance appearance) {
    // The cast also fails for a null instance and for an application object without widgets, so
    // this one test covers both.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    // Our palettes are made for Fusion (with our outlines); other styles draw
    // from their own colours.
    if (QStyle* old = QApplication::style(); !isApplicationStyle(old)) {
        // Whether the application frees the style it replaces depends on
        // how that style came to it (its own default, one handed to it, one
        // set before it existed): watch it, and free it here only if it
        // outlived the replacement, never touching it once it is gone.
        const QPointer<QStyle> replaced(old);
        // The application takes ownership of the new style, so it is not freed here.
        QApplication::setStyle(new ApplicationStyle);
        if (replaced) delete replaced.data();
    }
    // Compared only after the style is settled, because a change of style can itself change the
    // application's palette.
    const QPalette wanted = palette(appearance);
    // Setting an equal palette would still send every widget a change event.
    if (QApplication::palette() == wanted) return;
    QApplication::setPalette(wanted);
}

// Judges by lightness, not by comparing palettes, so it also answers for a palette that was not
// built here. The light window colour 0xF2F2F4 has a lightness of about 0.95 and the dark one,
// 0x232326, about 0.14, so both lie far from the 0.5 limit.
Appearance currentAppearance() {
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark
                                                                               : Appearance::light;
}

}  // namespace tarnwick
