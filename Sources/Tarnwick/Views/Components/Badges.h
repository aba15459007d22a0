// Badges: the capsule marks of a cleanup item's safety ("Safe", "Review",
// "Caution") and of a protected application, as widgets and paint helpers.
#pragma once

#include "Tarnwick/Views/Components/Pill.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"

namespace tarnwick {

// The badge's own short word: "Safe", "Review" or "Caution".
QString safetyBadgeText(CleanupSafety safety);
// The badge colour: Theme::safe, warning or danger.
QColor safetyBadgeColor(CleanupSafety safety);
// The shared badge look in `color`: 10 px semibold, padding 8 × 3, the
// colour at 15 % behind content in the colour.
PillLook badgeLook(const QColor& color);

// The natural sizes and paint helpers for rows.
QSizeF safetyBadgeSize(CleanupSafety safety);
QSizeF protectedBadgeSize();
void paintProtectedBadge(QPainter& painter, const QRectF& rect, const QPalette& palette);

// The safety badge of a cleanup item.
class SafetyBadge : public Pill {
    Q_OBJECT
  public:
    explicit SafetyBadge(CleanupSafety safety, QWidget* parent = nullptr);
    CleanupSafety safety() const { return safety_; }
    void setSafety(CleanupSafety safety);

  private:
    CleanupSafety safety_;
};

// The mark of a protected application: a shield and "Protected" in danger red.
class ProtectedBadge : public Pill {
    Q_OBJECT
  public:
    explicit ProtectedBadge(QWidget* parent = nullptr);
};

}  // namespace tarnwick
