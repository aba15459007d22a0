// Chips call their action once per press and never toggle themselves.
#include "Tarnwick/Views/Components/Chip.h"

#include <gtest/gtest.h>

#include <QTest>

namespace tarnwick {
namespace {

TEST(Chip, PressCallsTheActionOnceAndChangesNothing) {
    for (bool selected : {false, true}) {
        int calls = 0;
        Chip chip("Images", "photo", selected, [&] { ++calls; });
        chip.resize(chip.sizeHint());
        chip.show();
        QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(chip.isSelected(), selected);
        EXPECT_EQ(chip.look().gradientFill, selected);
        EXPECT_EQ(chip.look().color == QColor(Qt::white), selected);
    }
}

TEST(Chip, SelectedChipDrawsWhiteOnTheGradient) {
    Chip chip("All", {}, true, [] {});
    chip.resize(chip.sizeHint());
    const QImage selected = chip.grab().toImage();
    // The left end of the gradient is the accent start's blue.
    const QColor left = selected.pixelColor(6, selected.height() / 2);
    EXPECT_GT(left.blue(), 200);
    chip.setSelected(false);
    EXPECT_FALSE(chip.look().gradientFill);
    EXPECT_NE(chip.grab().toImage(), selected);
}

}  // namespace
}  // namespace tarnwick
