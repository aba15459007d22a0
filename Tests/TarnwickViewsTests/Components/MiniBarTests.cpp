// The mini bar: the fill's width for ordinary, empty, negative and excess
// fractions, the 2-pixel sliver kept inside a track narrower than it, and the
// painted widget.
#include "Tarnwick/Views/Components/MiniBar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

TEST(MiniBarFill, WidthIsTheClampedShareWithATwoPixelFloorInsideTheTrack) {
    const struct {
        qreal width;
        double fraction;
        qreal fill;
    } cases[] = {
        {200, 0.5, 100},  {200, 0, 2},   {200, -1, 2},   {200, 1.7, 200},
        {200, 1.0, 200},  {200, 0.005, 2}, {1, 0.5, 1},  {1, 0, 1},
        {0, 0.5, 0},      {200, std::numeric_limits<double>::quiet_NaN(), 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(miniBarFillWidth(c.width, c.fraction), c.fill)
            << "width " << c.width << " fraction " << c.fraction;
    }
    const QRectF fill = miniBarFillRect(QRectF(10, 5, 200, 4), 0.25);
    EXPECT_EQ(fill, QRectF(10, 5, 50, 4));
}

// The painted fill, measured in pixels: the columns whose colour is the fill's.
int paintedFillColumns(qreal trackWidth, double fraction) {
    QImage image(240, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    {
        QPainter painter(&image);
        paintMiniBar(painter, QRectF(0, 0, trackWidth, 6), fraction, QColor(0, 0, 255), palette);
    }
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, 3);
        if (c.blue() > 200 && c.red() < 60) ++columns;
    }
    return columns;
}

TEST(MiniBarPaint, FillCoversItsShareAndNeverLeavesTheTrack) {
    EXPECT_NEAR(paintedFillColumns(200, 0.5), 100, 1);
    EXPECT_NEAR(paintedFillColumns(200, 1.7), 200, 1);
    EXPECT_LE(paintedFillColumns(200, 0), 2);
    EXPECT_GE(paintedFillColumns(200, -1), 1);
    // A 1-pixel track: the sliver stays within it.
    EXPECT_LE(paintedFillColumns(1, 0), 1);
}

TEST(MiniBarWidget, TakesTheWidthOfferedAndExactlyItsHeight) {
    MiniBar bar(0.5, QColor(0, 0, 255), 6);
    bar.resize(200, 6);
    EXPECT_EQ(bar.height(), 6);
    EXPECT_EQ(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    bar.setPalette(palette);
    const QImage image = bar.grab().toImage();
    int blue = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, 3);
        if (c.blue() > 200 && c.red() < 60) ++blue;
    }
    EXPECT_NEAR(blue, 100, 1);
}

}  // namespace
}  // namespace tarnwick
