/*
 * Pins the colours and small drawing helpers that the views share: the palette colour picked from
 * a directory name's bytes, the named and category colours, hex parsing, brightening, fraction
 * clamping and the card's border. Most tests run a table of inputs against literal results, so a
 * change to the hash or to a palette entry shows up here. Colours are compared as upper-case hex
 * text, with alpha checked separately.
 */
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

// HexRgb leaves alpha out, so a translucent colour gives the same text as an opaque one.
QString hexOf(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

TEST(ThemeDirColor, HashesTheNameBytesIntoTheFifteenColourPalette) {
    const struct {
        std::string name;
        const char* hex;
    } cases[] = {
        {"", "#6B5A4A"},
        {"abc", "#4B5563"},
        {"Documents", "#374151"},
        {"a\nb", "#7C5A4A"},
        // Bytes above 0x7F count as unsigned values, in their order.
        {"Caf\xC3\xA9", "#5A6678"},
        {std::string("\xFF\xFE", 2), "#7C5A4A"},
        {std::string("\xFE\xFF", 2), "#4A7C59"},
        // Long names wrap the 64-bit hash; the last byte still counts.
        {std::string(5000, 'z'), "#4A5568"},
        {std::string(4999, 'z'), "#4A7C59"},
    };
    for (const auto& c : cases) {
        // Reports the length instead of the name, since some names are not valid UTF-8 or run to
        // thousands of letters.
        EXPECT_EQ(hexOf(Theme::dirColor(c.name)), c.hex) << c.name.size() << " bytes";
    }
}

TEST(ThemeColors, NamedColoursAndPaletteHaveTheirHexValues) {
    const struct {
        QColor color;
        const char* hex;
    } cases[] = {
        {Theme::accentStart(), "#3B2AFF"}, {Theme::accentEnd(), "#8A2BE2"},
        {Theme::safe(), "#34C759"},        {Theme::warning(), "#FF9500"},
        {Theme::danger(), "#FF3B30"},      {Theme::info(), "#007AFF"},
        {Theme::highlight(), "#FF9500"},   {Theme::dirPalette()[0], "#4A5568"},
        {Theme::dirPalette()[7], "#6B4E71"}, {Theme::dirPalette()[14], "#4A5B6B"},
        // Category colours: the first, a middle one, the last, and a value
        // outside the enumeration, which reads as `other`.
        {categoryColor(FileCategory::video), "#A855F7"},
        {categoryColor(FileCategory::databases), "#22D3EE"},
        {categoryColor(FileCategory::folder), "#7DD3FC"},
        {categoryColor(static_cast<FileCategory>(200)), "#78716C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(c.color), c.hex);
        EXPECT_EQ(c.color.alpha(), 255);
    }
}

TEST(ThemeColors, HexTextParsesOrGivesOpaqueBlack) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {" #34C759\n", "#34C759"}, {"34c759", "#34C759"}, {"#", "#000000"},
        {"", "#000000"},           {"#GG0000", "#000000"}, {"#123456789", "#000000"},
        {"#FF34C759", "#34C759"},  {"##34C759", "#000000"}, {"+34C759", "#34C759"},
    };
    // Eight digits are read with the leading pair dropped, so "#FF34C759" gives #34C759, and alpha
    // stays 255 whatever that pair says.
    for (const auto& c : cases) {
        const QColor color = colorFromHexString(c.text);
        EXPECT_EQ(hexOf(color), c.hex) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
    // The bits above the low 24 are ignored: 0xAB does not reach the colour.
    EXPECT_EQ(hexOf(colorFromHex(0xAB34C759)), "#34C759");
    EXPECT_NEAR(colorFromHex(0x34C759, 0.25).alphaF(), 0.25, 0.01);
}

TEST(ThemeColors, BrightenedClampsBrightnessAndKeepsAlpha) {
    // The largest channel is 0x80, a brightness of about 0.5, so amounts of 10 and -10 overshoot
    // both ends and must be clamped.
    const QColor base = colorFromHex(0x3D5A80, 0.5);
    const QColor full = brightened(base, 10);
    EXPECT_NEAR(full.valueF(), 1.0, 0.01);
    EXPECT_NEAR(full.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(full.hsvHueF(), base.hsvHueF(), 0.01);
    const QColor black = brightened(base, -10);
    // Channels are never negative, so a sum of 0 means each one is 0.
    EXPECT_EQ(black.red() + black.green() + black.blue(), 0);
    EXPECT_NEAR(black.alphaF(), 0.5, 0.01);
}

TEST(ThemeFraction, ClampsToZeroToOneAndReadsNaNAsZero) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double fraction;
        double expected;
    } cases[] = {
        {-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {1.7, 1},
        {inf, 1},  {-inf, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // Compared exactly. NaN equals nothing, itself included, so a NaN let through would fail here.
    for (const auto& c : cases) EXPECT_EQ(clampedFraction(c.fraction), c.expected) << c.fraction;
}

TEST(ThemeCard, PaddingZeroStillDrawsBackgroundAndBorder) {
    Card card(nullptr, 0);
    card.resize(60, 40);
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    card.setPalette(palette);
    const QImage image = card.grab().toImage();
    // The border sits on the edge, darker than the fill inside.
    const QColor border = image.pixelColor(30, 0);
    // The centre of the 60 by 40 card; the border sample is taken halfway along the top edge,
    // clear of the corners.
    const QColor inside = image.pixelColor(30, 20);
    EXPECT_GT(border.alpha(), 0);
    EXPECT_GT(inside.alpha(), 0);
    EXPECT_LT(border.lightness(), inside.lightness());
    EXPECT_EQ(card.contentsMargins(), QMargins());
}

}  // namespace
}  // namespace tarnwick
