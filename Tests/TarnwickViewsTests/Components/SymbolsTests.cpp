#include <QFile>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {
namespace {

// The share of the image's pixels that are not fully transparent, and whether
// every such pixel has the colour asked for.
struct Coverage {
    double share = 0;
    bool allInColour = true;
};

Coverage coverage(const QPixmap& pixmap, const QColor& colour) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Coverage c;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0) continue;
            ++covered;
            // Un-premultiplied, so faint edge pixels keep the hue within rounding.
            if (qAlpha(p) > 64 && (std::abs(qRed(p) - colour.red()) > 8 ||
                                   std::abs(qGreen(p) - colour.green()) > 8 ||
                                   std::abs(qBlue(p) - colour.blue()) > 8))
                c.allInColour = false;
        }
    c.share = image.isNull() ? 0 : double(covered) / (image.width() * image.height());
    return c;
}

TEST(Symbols, EveryNameOfTheTableDrawsAVisibleTintedPicture) {
    const QColor colour(0x8A, 0x2B, 0xE2);
    for (const SymbolEntry& entry : Symbols::table()) {
        const std::string name(entry.symbol);
        // A name the theme lacks would quietly draw the generic symbol.
        if (entry.resource.empty())
            EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromUtf8(entry.themeName.data(),
                                                              qsizetype(entry.themeName.size()))))
                << name << " → " << entry.themeName;
        else
            EXPECT_TRUE(QFile::exists(QString::fromUtf8(entry.resource.data(),
                                                        qsizetype(entry.resource.size()))))
                << name;
        const QPixmap pixmap = Symbols::pixmap(entry.symbol, 16, colour);
        ASSERT_FALSE(pixmap.isNull()) << name;
        EXPECT_EQ(pixmap.size(), QSize(16, 16)) << name;
        const Coverage c = coverage(pixmap, colour);
        EXPECT_GT(c.share, 0.03) << name;
        EXPECT_TRUE(c.allInColour) << name;
    }
}

TEST(Symbols, AnUnknownNameDrawsTheGenericSymbolNeverNothing) {
    const QPixmap unknown = Symbols::pixmap("no.such.symbol", 24, Qt::black);
    ASSERT_FALSE(unknown.isNull());
    EXPECT_GT(coverage(unknown, Qt::black).share, 0.03);
    EXPECT_FALSE(Symbols::contains("no.such.symbol"));
    EXPECT_EQ(unknown.toImage(), Symbols::pixmap("no.such.symbol.either", 24, Qt::black).toImage());
}

TEST(Symbols, DevicePixelRatioScalesThePictureNotTheLogicalSize) {
    const QPixmap pixmap = Symbols::pixmap("folder", 16, Qt::black, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

}  // namespace
}  // namespace tarnwick
