// The ring gauge: the storage colour thresholds, the painted arc from 12
// o'clock, and the 0.4 s animation of a fraction change.
#include "Tarnwick/Views/Components/DonutGauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <limits>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

TEST(DonutGauge, StorageColourByUsedFraction) {
    const struct {
        double used;
        QColor color;
    } cases[] = {
        {0.0, Theme::safe()},     {0.49, Theme::safe()},   {0.5, Theme::warning()},
        {0.69, Theme::warning()}, {0.7, Theme::danger()},  {1.2, Theme::danger()},
        {std::numeric_limits<double>::quiet_NaN(), Theme::danger()},
    };
    for (const auto& c : cases) EXPECT_EQ(DonutGauge::storageColor(c.used), c.color) << c.used;
}

QImage ring(double fraction) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintDonut(painter, QRectF(0, 0, 100, 100), fraction, 10, QColor(255, 0, 0));
    return image;
}

bool solidRed(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 230 && c.green() < 40;
}

TEST(DonutGauge, ArcStartsAtTwelveAndRunsClockwise) {
    // Points on the ring: top (12), right (3), bottom (6), left (9).
    const QPoint top(50, 5), right(95, 50), bottom(50, 95), left(5, 50);
    const QImage none = ring(0);
    EXPECT_FALSE(solidRed(none, top.x(), top.y()));
    EXPECT_NE(none.pixelColor(top), QColor(Qt::white));  // the faint track
    const QImage quarterAndMore = ring(0.3);
    EXPECT_TRUE(solidRed(quarterAndMore, right.x(), right.y()));
    EXPECT_FALSE(solidRed(quarterAndMore, bottom.x(), bottom.y()));
    EXPECT_FALSE(solidRed(quarterAndMore, left.x(), left.y()));
    const QImage full = ring(1.2);
    for (QPoint p : {top, right, bottom, left}) EXPECT_TRUE(solidRed(full, p.x(), p.y()));
    // Nothing of the stroke leaves the rectangle.
    EXPECT_EQ(full.pixelColor(0, 0), QColor(Qt::white));
}

TEST(DonutGauge, AFractionChangeAnimatesOverFourTenthsOfASecond) {
    // The animation is driven by hand: no event loop runs, so its clock
    // stands still between the steps below.
    DonutGauge gauge(0.3, 8, Theme::safe());
    auto* arc = gauge.findChild<QVariantAnimation*>();
    ASSERT_NE(arc, nullptr);
    EXPECT_DOUBLE_EQ(gauge.shownFraction(), 0.3);
    gauge.setFraction(0.6);
    EXPECT_DOUBLE_EQ(gauge.fraction(), 0.6);
    EXPECT_EQ(arc->duration(), 400);
    arc->setCurrentTime(150);
    EXPECT_GT(gauge.shownFraction(), 0.3);
    EXPECT_LT(gauge.shownFraction(), 0.6);
    arc->setCurrentTime(arc->duration());
    EXPECT_DOUBLE_EQ(gauge.shownFraction(), 0.6);
    gauge.setFraction(1.7);  // clamped: the arc grows to a full ring
    EXPECT_EQ(arc->duration(), 400);
    arc->setCurrentTime(200);
    EXPECT_GT(gauge.shownFraction(), 0.6);
    EXPECT_LT(gauge.shownFraction(), 1.0);
    arc->setCurrentTime(arc->duration());
    EXPECT_DOUBLE_EQ(gauge.shownFraction(), 1.0);
}

}  // namespace
}  // namespace tarnwick
