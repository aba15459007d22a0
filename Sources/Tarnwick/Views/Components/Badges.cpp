/*
 * Maps a cleanup item's safety level to a word and a colour, and builds one pill look from that
 * colour. The size helpers, the paint helper and the two widgets share the same text, colour and
 * look functions, so a badge painted in a row matches one held as a widget.
 */
#include "Tarnwick/Views/Components/Badges.h"

#include <QCoreApplication>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {
constexpr std::string_view kProtectedSymbol = "checkmark.shield.fill";

QString protectedText() { return QCoreApplication::translate("ProtectedBadge", "Protected"); }
}  // namespace

QString safetyBadgeText(CleanupSafety safety) {
    switch (safety) {
        case CleanupSafety::safe: return QCoreApplication::translate("SafetyBadge", "Safe");
        case CleanupSafety::reviewNeeded: return QCoreApplication::translate("SafetyBadge", "Review");
        case CleanupSafety::caution: return QCoreApplication::translate("SafetyBadge", "Caution");
    }
    return {};
}

QColor safetyBadgeColor(CleanupSafety safety) {
    switch (safety) {
        case CleanupSafety::safe: return Theme::safe();
        case CleanupSafety::reviewNeeded: return Theme::warning();
        case CleanupSafety::caution: return Theme::danger();
    }
    // A value outside the named cases takes the danger colour, while safetyBadgeText() gives it no
    // word at all.
    return Theme::danger();
}

PillLook badgeLook(const QColor& color) {
    PillLook look;
    look.font = style::font(10, QFont::DemiBold);
    look.padding = QMarginsF(8, 3, 8, 3);
    look.color = color;
    look.fill = color;
    look.fillOpacity = 0.15;
    return look;
}

QSizeF safetyBadgeSize(CleanupSafety safety) {
    return pillSize(badgeLook(safetyBadgeColor(safety)), safetyBadgeText(safety));
}

// Must use the same look, text and symbol as paintProtectedBadge(), or the measured size no longer
// fits what is painted.
QSizeF protectedBadgeSize() { return pillSize(badgeLook(Theme::danger()), protectedText(), kProtectedSymbol); }

void paintProtectedBadge(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    paintPill(painter, rect, badgeLook(Theme::danger()), protectedText(), kProtectedSymbol, palette);
}

SafetyBadge::SafetyBadge(CleanupSafety safety, QWidget* parent)
    : Pill(safetyBadgeText(safety), badgeLook(safetyBadgeColor(safety)), {}, parent), safety_(safety) {}

// Look and text both depend on the level, so they change together; an equal level leaves the pill
// untouched.
void SafetyBadge::setSafety(CleanupSafety safety) {
    if (safety == safety_) return;
    safety_ = safety;
    setLook(badgeLook(safetyBadgeColor(safety)));
    setText(safetyBadgeText(safety));
}

ProtectedBadge::ProtectedBadge(QWidget* parent)
    : Pill(protectedText(), badgeLook(Theme::danger()), kProtectedSymbol, parent) {}

}  // namespace tarnwick
