// The spinner turns only while shown, and draws something visible.
#include "Tarnwick/Views/Components/Spinner.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tarnwick {
namespace {

TEST(Spinner, TurnsOnlyWhileShown) {
    Spinner spinner(16);
    EXPECT_FALSE(spinner.isSpinning());
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    spinner.hide();
    EXPECT_FALSE(spinner.isSpinning());
}

TEST(Spinner, PaintsAnArcThatMovesWithThePhase) {
    auto draw = [](qreal phase) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSpinner(painter, QRectF(0, 0, 32, 32), phase, Qt::black);
        return image;
    };
    const QImage a = draw(0);
    const QImage b = draw(0.25);
    EXPECT_NE(a, b);
    // At phase 0 the arc starts at 12 o'clock.
    EXPECT_GT(a.pixelColor(16, 2).alpha(), 150);
}

}  // namespace
}  // namespace tarnwick
