// The capsule pill: its size from the look, its fill and ink, and the label
// and button behaviours.
#include "Tarnwick/Views/Components/Pill.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace tarnwick {
namespace {

// Both measurements share one look, so font and padding are equal and only the longer text can
// make the second pill wider.
TEST(Pill, SizeIsTheContentPlusPadding) {
    PillLook look;
    look.font = style::font(9, QFont::Bold);
    look.padding = QMarginsF(5, 1, 5, 1);
    const QSizeF plain = pillSize(look, "12");
    const QSizeF wider = pillSize(look, "1234");
    EXPECT_GT(wider.width(), plain.width());
    // The 2 is the top and bottom padding of 1 each; the text adds one line of the font's height.
    EXPECT_DOUBLE_EQ(plain.height(), QFontMetricsF(look.font).height() + 2);
    // A symbol adds its edge and the gap.
    look.symbolSize = 10;
    // The text is again "12", so its width and the side padding cancel out, leaving the symbol's
    // 10 plus the look's spacing.
    EXPECT_DOUBLE_EQ(pillSize(look, "12", "checkmark.shield.fill").width(), plain.width() + 10 + look.spacing);
}

TEST(Pill, PaintsTheFillAtItsOpacityAndTheTextInItsColour) {
    PillLook look;
    look.fill = QColor(255, 0, 0);
    look.fillOpacity = 1.0;
    look.color = QColor(0, 0, 255);
    QImage image(80, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope destroys the painter, which ends painting before the pixels are read.
        QPainter painter(&image);
        paintPill(painter, QRectF(0, 0, 80, 20), look, "WWW", {}, QPalette());
    }
    // The capsule's rounded ends leave the corners unpainted.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    // A capsule 20 high has ends of radius 10, so its straight top edge starts at x = 10.
    EXPECT_EQ(image.pixelColor(10, 2), QColor(255, 0, 0));
    bool ink = false;
    for (int x = 0; x < 80 && !ink; ++x)
        for (int y = 0; y < 20 && !ink; ++y) ink = image.pixelColor(x, y).blue() > 150;
    EXPECT_TRUE(ink);
}

TEST(Pill, IsALabelUntilMadeClickable) {
    Pill pill("Full Disk Access granted");
    pill.resize(pill.sizeHint());
    pill.show();
    QSignalSpy clicks(&pill, &QAbstractButton::clicked);
    // With this attribute Qt sends mouse events past the pill to whatever lies beneath.
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
    pill.setClickable(true);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_EQ(clicks.count(), 1);
    pill.setEnabled(false);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace tarnwick
