// The empty state: the subtitle line only when given, the actions stacked in
// order after the texts.
#include "Tarnwick/Views/Components/EmptyStateView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace tarnwick {
namespace {

TEST(EmptyStateView, StacksSymbolTitleOptionalSubtitleAndActions) {
    EmptyStateView bare("tray", "Nothing Here");
    EXPECT_EQ(bare.title(), "Nothing Here");
    EXPECT_FALSE(bare.subtitle().has_value());
    EXPECT_EQ(bare.layout()->count(), 2);  // symbol and title, no empty line
    EXPECT_EQ(bare.layout()->spacing(), 10);
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(24, 24, 24, 24));

    auto* tryAgain = new QPushButton("Try Again");
    auto* choose = new QPushButton("Choose Folder");
    EmptyStateView full("exclamationmark.triangle.fill", "Scan Failed", QString("No access"),
                        {tryAgain, choose});
    EXPECT_EQ(full.subtitle(), QString("No access"));
    ASSERT_EQ(full.layout()->count(), 5);
    EXPECT_EQ(full.layout()->itemAt(3)->widget(), tryAgain);
    EXPECT_EQ(full.layout()->itemAt(4)->widget(), choose);
    EXPECT_EQ(tryAgain->parentWidget(), &full);
}

}  // namespace
}  // namespace tarnwick
