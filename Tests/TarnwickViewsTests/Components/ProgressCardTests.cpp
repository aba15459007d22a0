// The progress card: clamped fractions, the indeterminate bar, and "Cancel"
// only with an action.
#include "Tarnwick/Views/Components/ProgressCard.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace tarnwick {
namespace {

TEST(ProgressCard, FractionIsClampedAndNoneIsIndeterminate) {
    // The bar counts in thousandths: 0.25 gives 250, while 1.5 and -0.2 are clamped to 1000 and 0.
    // No fraction gives a maximum of 0, which QProgressBar draws as a busy bar when its minimum is
    // 0 too.
    const struct {
        std::optional<double> fraction;
        int maximum;
        int value;
    } cases[] = {
        {0.25, 1000, 250}, {1.5, 1000, 1000}, {-0.2, 1000, 0}, {std::nullopt, 0, -1},
    };
    for (const auto& c : cases) {
        ProgressCard card("Scanning", std::nullopt, c.fraction);
        EXPECT_EQ(card.progressBar()->maximum(), c.maximum);
        // A busy bar has no meaningful value, so the -1 in the last row is never compared.
        if (c.maximum) { EXPECT_EQ(card.progressBar()->value(), c.value); }
    }
}

TEST(ProgressCard, CancelOnlyWithAnActionAndOptionalLinesHidden) {
    ProgressCard plain("Scanning");
    // Without an action the button is null, not merely hidden, so callers must check before using
    // it.
    EXPECT_EQ(plain.cancelButton(), nullptr);
    EXPECT_FALSE(plain.subtitle().has_value());
    EXPECT_FALSE(plain.detail().has_value());

    int cancels = 0;
    ProgressCard card("Scanning", QString("/home"), 0.5, QString("12,000 files"), [&] { ++cancels; });
    card.show();
    ASSERT_NE(card.cancelButton(), nullptr);
    EXPECT_EQ(card.cancelButton()->text(), "Cancel");
    QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(card.subtitle(), QString("/home"));
    EXPECT_EQ(card.detail(), QString("12,000 files"));
    // Clearing the detail also works on a card built with one.
    card.setDetail(std::nullopt);
    EXPECT_FALSE(card.detail().has_value());
}

}  // namespace
}  // namespace tarnwick
