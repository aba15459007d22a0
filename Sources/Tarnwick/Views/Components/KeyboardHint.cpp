/*
 * Sets the font, padding, corner, fill and tone on a `PillLook` and hands it to the `Pill` base,
 * which receives the key text.
 */
#include "Tarnwick/Views/Components/KeyboardHint.h"

namespace tarnwick {

PillLook keyboardHintLook() {
    PillLook look;
    look.font = style::monospacedFont(10, QFont::Medium);
    look.padding = QMarginsF(5, 2, 5, 2);
    look.cornerRadius = 4;
    look.fillOpacity = 0.08;
    look.tone = style::Tone::secondary;
    return look;
}

KeyboardHint::KeyboardHint(const QString& keys, QWidget* parent) : Pill(keys, keyboardHintLook(), {}, parent) {}

}  // namespace tarnwick
