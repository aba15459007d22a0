// The label-and-value row: the value's colour with and without one given.
#include "Tarnwick/Views/Components/StatRow.h"

#include <gtest/gtest.h>

#include <QPalette>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

TEST(StatRow, ValueIsPrimaryWithoutAColourAndTheGivenColourWithOne) {
    QWidget parent;
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    parent.setPalette(palette);
    auto* plain = new StatRow("Files", "12", std::nullopt, &parent);
    EXPECT_EQ(plain->label(), "Files");
    EXPECT_EQ(plain->value(), "12");
    EXPECT_EQ(plain->valueTextColor(), style::primary(palette));
    EXPECT_NE(plain->valueTextColor(), style::secondary(palette));

    auto* tinted = new StatRow("Free", "1 GB", Theme::danger(), &parent);
    EXPECT_EQ(tinted->valueTextColor(), Theme::danger());
    tinted->setValueColor(std::nullopt);
    EXPECT_EQ(tinted->valueTextColor(), style::primary(palette));
}

}  // namespace
}  // namespace tarnwick
