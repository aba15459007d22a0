/*
 * Checks that symbol names turn into visible pictures in the requested colour, size and pixel
 * ratio, and that an unknown name falls back to the generic symbol. Pictures are judged by their
 * pixels: coverage measures how much is drawn and in which colour, while imageOf and genericImage
 * bring pictures to one format for exact comparison. The tests walk the symbol table itself, then
 * the names used by the application's own tables, then the cache and the icons built on the same
 * pictures. They need a running QApplication for pixmaps, theme icons and the style.
 */
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStyle>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <QPainter>

#include <set>
#include <string>
#include <vector>

#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "TarnwickCore/Scan/FileCategory.h"

namespace tarnwick {
namespace {

// The share of the image's pixels that are not fully transparent, and whether
// every such pixel has the colour asked for.
struct Coverage {
    double share = 0;
    // Starts true and is only ever cleared, so a blank picture passes too; check share along with
    // it.
    bool allInColour = true;
};

// Faint pixels count towards the share, but only those with alpha above 64 are held to the colour,
// within 8 per channel.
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
    // A null image has no pixels, and dividing by its area would give NaN.
    c.share = image.isNull() ? 0 : double(covered) / (image.width() * image.height());
    return c;
}

// The generic symbol as Symbols draws it: our own picture, tinted.
QImage genericImage(int size, const QColor& colour) {
    QImage image = QIcon(QStringLiteral(":/tarnwick/symbols/generic.svg"))
                       .pixmap(QSize(size, size))
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // SourceIn keeps the alpha already in the image and takes the colour from the fill, so the
    // shape stays and only its tint changes.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}

// Uses the same format as genericImage, so that two images differ only where their pixels do.
QImage imageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(Symbols, EveryNameOfTheTableDrawsItsOwnVisiblePictureInTheColourAsked) {
    std::set<std::string_view> names;
    for (const QColor& colour : {QColor(0x8A, 0x2B, 0xE2), QColor(Qt::white)}) {
        // Drawn in the colour under test, so that a difference found below comes from the shape
        // and not from the tint.
        const QImage generic = genericImage(16, colour);
        for (const SymbolEntry& entry : Symbols::table()) {
            const std::string name(entry.symbol);
            // Both colour passes insert the same names and the set drops repeats, so its size
            // equals the table's only if the names are unique.
            names.insert(entry.symbol);
            // A name the theme lacks would quietly draw the generic symbol.
            if (entry.resource.empty())
                EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromUtf8(
                    entry.themeName.data(), qsizetype(entry.themeName.size()))))
                    << name << " → " << entry.themeName;
            else
                EXPECT_TRUE(QFile::exists(QString::fromUtf8(entry.resource.data(),
                                                            qsizetype(entry.resource.size()))))
                    << name;
            const QPixmap pixmap = Symbols::pixmap(entry.symbol, 16, colour);
            ASSERT_FALSE(pixmap.isNull()) << name;
            EXPECT_EQ(pixmap.size(), QSize(16, 16)) << name;
            const Coverage c = coverage(pixmap, colour);
            // Of 256 pixels at least 8 must be drawn: 8 / 256 is 0.03125, while 7 / 256 falls
            // short.
            EXPECT_GT(c.share, 0.03) << name;
            EXPECT_TRUE(c.allInColour) << name;
            EXPECT_NE(imageOf(pixmap), generic) << name << " draws the generic symbol";
        }
    }
    EXPECT_EQ(names.size(), Symbols::table().size()) << "a name appears twice in the table";
}

TEST(Symbols, EveryNameTheApplicationsTablesUseIsKnown) {
    // Collects the names as strings of their own, because the tables hand them out in different
    // forms. A name missing from Symbols would show up in the application as the generic picture.
    std::vector<std::string> used;
    for (const FileCategory category : allFileCategories()) used.emplace_back(symbolName(category));
    for (const auto& c : caseTable<VizMode>()) used.emplace_back(c.symbolName);
    for (const auto& c : caseTable<WorkspaceTab>()) used.emplace_back(c.symbolName);
    for (const HighlightFilter& filter : HighlightFilter::all()) used.push_back(filter.symbol);
    for (const std::string& name : used) EXPECT_TRUE(Symbols::contains(name)) << name;
}

TEST(Symbols, AnUnknownNameDrawsTheGenericSymbolNeverNothing) {
    for (const int size : {10, 24}) {
        const QPixmap unknown = Symbols::pixmap("no.such.symbol", size, Qt::black);
        ASSERT_FALSE(unknown.isNull());
        EXPECT_FALSE(Symbols::contains("no.such.symbol"));
        EXPECT_GT(coverage(unknown, Qt::black).share, 0.03);
        EXPECT_EQ(imageOf(unknown), genericImage(size, Qt::black));
    }
    EXPECT_TRUE(coverage(Symbols::pixmap("", 16, Qt::red), Qt::red).allInColour);
    // Needed beside the colour check, which an empty picture would pass.
    EXPECT_GT(coverage(Symbols::pixmap("", 16, Qt::red), Qt::red).share, 0.03);
}

TEST(Symbols, EachColourGetsItsOwnPictureFromTheCache) {
    // Views ask again with the new palette's colour after a palette change.
    const QPixmap dark = Symbols::pixmap("folder", 16, QColor(0x1D, 0x1D, 0x1F));
    const QPixmap light = Symbols::pixmap("folder", 16, QColor(0xF2, 0xF2, 0xF7));
    EXPECT_TRUE(coverage(dark, QColor(0x1D, 0x1D, 0x1F)).allInColour);
    EXPECT_TRUE(coverage(light, QColor(0xF2, 0xF2, 0xF7)).allInColour);
    // An equal cache key means the same pixmap data came back, not a second drawing that looks
    // alike. The request for the light colour in between must not have displaced it.
    EXPECT_EQ(Symbols::pixmap("folder", 16, QColor(0x1D, 0x1D, 0x1F)).cacheKey(), dark.cacheKey());
}

// An icon is drawn in the size a widget asks for, as `pixmap` draws the
// symbol at that size (a request over 32 gets 32), and greyed for a disabled
// widget as the style greys it.
TEST(Symbols, AnIconDrawsTheSymbolInTheSizeAskedFor) {
    const QColor colour(0x20, 0x60, 0xA0);
    struct Case {
        int asked;
        int drawn;
    };
    for (const Case c : {Case{11, 11}, Case{12, 12}, Case{16, 16}, Case{18, 18}, Case{22, 22},
                         Case{32, 32}, Case{48, 32}}) {
        SCOPED_TRACE("asked " + std::to_string(c.asked));
        const QIcon icon = Symbols::icon("folder", colour);
        EXPECT_EQ(icon.actualSize(QSize(c.asked, c.asked)), QSize(c.drawn, c.drawn));
        const QPixmap shown = icon.pixmap(QSize(c.asked, c.asked));
        // Compared with a pixmap of the drawn size: for 48 asked, that is the picture made at 32,
        // not one scaled up.
        EXPECT_EQ(imageOf(shown), imageOf(Symbols::pixmap("folder", c.drawn, colour)));
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        // The expected grey comes from the running style, so the test holds under whichever style
        // is in use.
        const QPixmap greyed = QApplication::style()->generatedIconPixmap(
            QIcon::Disabled, Symbols::pixmap("folder", c.drawn, colour), &option);
        EXPECT_EQ(imageOf(icon.pixmap(QSize(c.asked, c.asked), QIcon::Disabled)), imageOf(greyed));
    }
}

TEST(Symbols, DevicePixelRatioScalesThePictureNotTheLogicalSize) {
    // 16 logical pixels at ratio 2.0 make a picture of 32 device pixels a side; dividing by the
    // ratio gives 16 again.
    const QPixmap pixmap = Symbols::pixmap("folder", 16, Qt::black, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

}  // namespace
}  // namespace tarnwick
