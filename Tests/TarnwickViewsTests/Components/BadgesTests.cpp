// Badges and hints: the short words and colours, and the shield in the
// protected badge.
#include "Tarnwick/Views/Components/Badges.h"

#include <gtest/gtest.h>

#include "Tarnwick/Views/Components/KeyboardHint.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

// Builds each badge directly, without showing it, and reads back its word, look, symbol or size
// hint. Expected colours are taken from Theme instead of being written out, so the checks tie a
// badge to its theme colour and not to a fixed value.
TEST(Badges, SafetyBadgesShowTheirOwnShortWordsInTheirColours) {
    const struct {
        CleanupSafety safety;
        const char* text;
        QColor color;
    } cases[] = {
        {CleanupSafety::safe, "Safe", Theme::safe()},
        {CleanupSafety::reviewNeeded, "Review", Theme::warning()},
        {CleanupSafety::caution, "Caution", Theme::danger()},
    };
    for (const auto& c : cases) {
        SafetyBadge badge(c.safety);
        EXPECT_EQ(badge.text(), c.text);
        EXPECT_EQ(badge.look().color, c.color);
        EXPECT_EQ(badge.look().fill, c.color);
        EXPECT_DOUBLE_EQ(badge.look().fillOpacity, 0.15);
        EXPECT_NE(badge.text().toStdString(), displayName(c.safety));
        // The computed height may be fractional while a widget's hint is in whole pixels, so it is
        // rounded up: 17.2 would need 18, since 17 would clip.
        EXPECT_EQ(badge.sizeHint().height(), static_cast<int>(std::ceil(safetyBadgeSize(c.safety).height())));
    }
    // Changing the level of an existing badge must replace both word and colour, not just one.
    SafetyBadge badge(CleanupSafety::safe);
    badge.setSafety(CleanupSafety::caution);
    EXPECT_EQ(badge.text(), "Caution");
    EXPECT_EQ(badge.look().color, Theme::danger());
}

TEST(Badges, ProtectedBadgeIsAShieldAndAWordInDanger) {
    ProtectedBadge badge;
    EXPECT_EQ(badge.text(), "Protected");
    EXPECT_EQ(badge.symbol(), "checkmark.shield.fill");
    EXPECT_EQ(badge.look().color, Theme::danger());
    EXPECT_GT(protectedBadgeSize().width(), SafetyBadge(CleanupSafety::safe).sizeHint().width());
}

TEST(Badges, KeyboardHintIsARoundedPlateNotACapsule) {
    KeyboardHint hint("Ctrl+F");
    EXPECT_EQ(hint.text(), "Ctrl+F");
    // 4.0 is exact in binary, so plain equality will do; 0.08 is not.
    EXPECT_EQ(hint.look().cornerRadius, 4.0);
    EXPECT_DOUBLE_EQ(hint.look().fillOpacity, 0.08);
    EXPECT_EQ(hint.look().tone, style::Tone::secondary);
}

}  // namespace
}  // namespace tarnwick
