/*
 * Draws a chip as a Pill whose whole look comes from chipLook, so construction and later selection
 * changes share one source of styling.
 */
#include "Tarnwick/Views/Components/Chip.h"

namespace tarnwick {

PillLook chipLook(bool isSelected) {
    PillLook look;
    look.font = style::font(12, QFont::Medium);
    look.padding = QMarginsF(10, 5, 10, 5);
    look.symbolSize = 10;
    look.spacing = 4;
    if (isSelected) {
        look.gradientFill = true;
        look.color = QColor(Qt::white);
    } else {
        look.fillOpacity = 0.06;
        look.tone = style::Tone::primary;
    }
    return look;
}

Chip::Chip(const QString& title, std::string_view symbol, bool isSelected, std::function<void()> action,
           QWidget* parent)
    : Pill(title, chipLook(isSelected), symbol, parent), selected_(isSelected), action_(std::move(action)) {
    setClickable(true);
    // An empty action is allowed: calling an empty std::function would throw. The click leaves
    // selected_ alone; only setSelected changes it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void Chip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setLook(chipLook(selected));
}

}  // namespace tarnwick
