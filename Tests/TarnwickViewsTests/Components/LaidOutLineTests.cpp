// The laid-out line: the same pixels as QPainter::drawText(rect, alignment,
// text) for plain, bidirectional, fallback-font, spaced, clipped and
// rewritten texts, in the table's fonts, alignments and rectangles, drawn
// fresh and from the kept form; and a kept form that follows a new text or
// font.
#include "Tarnwick/Views/Components/LaidOutLine.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <ostream>
#include <string>

#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {
namespace {

// Logical pixels. The canvas holds every rectangle below after the (3, 5) shift: the one reaching
// furthest right ends at 243 of 260, the lowest at 30.25 of 40.
constexpr int kWidth = 260;
constexpr int kHeight = 40;

// Both ways of drawing go through this one function, so canvas, offset and pen are the same and a
// differing pixel can only come from `paint`. Sizes are scaled to device pixels: a ratio of 2
// gives 520 x 80, while `paint` goes on using logical coordinates.
QImage painted(const std::function<void(QPainter&)>& paint, qreal pixelRatio = 1) {
    QImage image(static_cast<int>(kWidth * pixelRatio), static_cast<int>(kHeight * pixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, since the painter takes its scale from the image.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised memory, so unpainted pixels would otherwise differ between
    // two images.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(3, 5);  // as a cell inside a viewport
    // The pen is translucent (191 of 255), so glyphs blended twice would come out darker than the
    // painter's and fail the comparison.
    painter.setPen(QColor(20, 30, 40, 191));
    paint(painter);
    return image;
}

// The reference image. Alignment is the sole flag passed, so an ampersand is drawn as it stands
// and not taken for a mnemonic.
QImage byThePainter(const QFont& font, const QRectF& rect, Qt::Alignment alignment,
                    const QString& text, qreal pixelRatio = 1) {
    return painted(
        [&](QPainter& painter) {
            painter.setFont(font);
            painter.drawText(rect, static_cast<int>(alignment), text);
        },
        pixelRatio);
}

// Takes `line` by reference, so whatever one call keeps is there for the next; passing the same
// line twice tests the kept form.
QImage byTheLine(LaidOutLine& line, const QFont& font, const QRectF& rect, Qt::Alignment alignment,
                 const QString& text, qreal pixelRatio = 1) {
    return painted(
        [&](QPainter& painter) {
            // `draw` gets no font argument; the line learns of a font through the painter alone.
            painter.setFont(font);
            line.draw(painter, rect, alignment, text);
        },
        pixelRatio);
}

// One case per font and pixel ratio, each its own test: the whole table of
// texts, alignments and rectangles in one font is a few thousand images.
struct FontCase {
    const char* name;
    std::function<QFont()> font;
    qreal pixelRatio = 1;
};

// A doubled pixel ratio in the names' font only (the images are four times
// larger).
const FontCase kFontCases[] = {
    {"Names", [] { return style::font(12); }},
    {"Secondary", [] { return style::font(11); }},
    {"Monospaced", [] { return style::monospacedFont(10); }},
    {"Sizes", [] { return sizeTextFont(SizeTextStyle::regular); }},
    {"NamesAtPixelRatio2", [] { return style::font(12); }, 2.0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FontCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FontCase& fontCase, std::ostream* out) { *out << fontCase.name; }

class LaidOutLinePixels : public ::testing::TestWithParam<FontCase> {};

// 20 texts, 5 alignments and 6 rectangles make 600 combinations, each drawn three times: 1800
// images per font case.
TEST_P(LaidOutLinePixels, DrawsThePixelsThePainterDraws) {
    const QString texts[] = {
        QStringLiteral("alpha.txt"),
        QStringLiteral("Report & Notes (final).pdf"),
        QStringLiteral("  two leading spaces"),
        QStringLiteral("two trailing spaces  "),
        QStringLiteral("שלום עולם.txt"),
        QStringLiteral("ملف عربي.doc"),
        QStringLiteral("日本語のファイル.txt"),
        QStringLiteral("emoji \U0001F600 file"),
        QStringLiteral("e\u0301clair \u00e9clair"),
        QStringLiteral("beginning of a long nam…end of it.txt"),
        QStringLiteral("1.2 MB"),
        QStringLiteral("12.5 %"),
        QStringLiteral("—"),
        QStringLiteral("a\tb"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("carriage\rreturn"),
        QStringLiteral("variant\u009cshort"),
        QStringLiteral("separated\u2028line"),
        QStringLiteral(
            "wide wide wide wide wide wide wide wide wide wide wide wide wide wide wide"),
        QString(),
    };
    // The last two leave one axis unset, so the line has to fall back to the same default as the
    // painter there.
    const Qt::Alignment alignments[] = {
        Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
        Qt::AlignLeft | Qt::AlignTop, Qt::AlignVCenter, Qt::AlignHCenter};
    // Whole, half and quarter pixels, the table's row height and odd ones,
    // a rectangle too short for the text and one too narrow.
    const QRectF rects[] = {QRectF(6, 0, 220, 24),   QRectF(27.5, 2, 180, 23),
                            QRectF(0, 0.5, 240, 17), QRectF(3.25, 0.75, 200, 24.5),
                            QRectF(6, 0, 220, 9),    QRectF(10, 3, 40, 24)};
    const QFont font = GetParam().font();
    const qreal pixelRatio = GetParam().pixelRatio;
    for (const QString& text : texts) {
        for (const Qt::Alignment alignment : alignments) {
            for (const QRectF& rect : rects) {
                // A new line for each combination, so that the first draw starts with nothing kept
                // and the second finds what the first left.
                LaidOutLine line;
                const QImage expected = byThePainter(font, rect, alignment, text, pixelRatio);
                const QImage fresh = byTheLine(line, font, rect, alignment, text, pixelRatio);
                const QImage kept = byTheLine(line, font, rect, alignment, text, pixelRatio);
                // Fatal on purpose of size: one mismatch ends this font's test instead of
                // repeating itself over hundreds of combinations. QImage equality covers the
                // pixels, not just the dimensions.
                ASSERT_EQ(fresh, expected)
                    << text.toStdString() << " in " << font.family().toStdString() << " "
                    << font.pixelSize() << " px, alignment " << alignment << ", rect " << rect.x()
                    << "," << rect.y() << " " << rect.width() << "x" << rect.height()
                    << ", pixel ratio " << pixelRatio;
                ASSERT_EQ(kept, expected) << text.toStdString() << " (kept)";
            }
        }
    }
}

// The suffix becomes part of the test's name, as in
// EachFont/LaidOutLinePixels.DrawsThePixelsThePainterDraws/Names, so each name in the table must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(EachFont, LaidOutLinePixels, ::testing::ValuesIn(kFontCases),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// Tabs, line and paragraph separators and the empty text must leave nothing laid out; an ampersand
// or right-to-left text alone must not prevent it.
TEST(LaidOutLine, KeepsThePlainLineAndLeavesRewrittenOnesToThePainter) {
    const struct {
        QString text;
        bool laidOut;
    } cases[] = {
        {QStringLiteral("alpha.txt"), true}, {QStringLiteral("A & B"), true},
        {QStringLiteral("שלום"), true},      {QStringLiteral("a\tb"), false},
        {QStringLiteral("a\nb"), false},     {QString(), false},
        {QStringLiteral("a\u2029b"), false},
    };
    for (const auto& c : cases) {
        LaidOutLine line;
        // The image is dropped: the call is made for its effect on `line`, which settles while
        // drawing whether it keeps a form.
        byTheLine(line, style::font(12), QRectF(6, 0, 220, 24), Qt::AlignLeft | Qt::AlignVCenter,
                  c.text);
        EXPECT_EQ(line.isLaidOut(), c.laidOut) << c.text.toStdString();
    }
}

// One line object lives through the whole test, so each comparison starts from the form kept by
// the step before. The steps change the text, then the weight, then size and weight together, and
// last start over from a cleared line.
TEST(LaidOutLine, AKeptLineFollowsANewTextAndANewFont) {
    const QRectF rect(6, 0, 220, 24);
    const Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    LaidOutLine line;
    byTheLine(line, style::font(12), rect, alignment, QStringLiteral("before.txt"));
    // Without a kept form at this point, the comparisons that follow would not show that a stale
    // one is replaced.
    ASSERT_TRUE(line.isLaidOut());
    EXPECT_EQ(byTheLine(line, style::font(12), rect, alignment, QStringLiteral("after.txt")),
              byThePainter(style::font(12), rect, alignment, QStringLiteral("after.txt")));
    QFont bold = style::font(12);
    bold.setBold(true);
    EXPECT_EQ(byTheLine(line, bold, rect, alignment, QStringLiteral("after.txt")),
              byThePainter(bold, rect, alignment, QStringLiteral("after.txt")));
    EXPECT_EQ(byTheLine(line, style::font(16), rect, alignment, QStringLiteral("after.txt")),
              byThePainter(style::font(16), rect, alignment, QStringLiteral("after.txt")));
    // Clearing must drop the kept form at once, and the line must still be usable: the next draw
    // has to match the painter again.
    line.clear();
    EXPECT_FALSE(line.isLaidOut());
    EXPECT_EQ(byTheLine(line, style::font(12), rect, alignment, QStringLiteral("after.txt")),
              byThePainter(style::font(12), rect, alignment, QStringLiteral("after.txt")));
}

}  // namespace
}  // namespace tarnwick
