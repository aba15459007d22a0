// The elided label: where it cuts, and a tooltip with the whole text exactly
// while the text is cut.
#include "Tarnwick/Views/Components/ElidedLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QFontMetrics>

namespace tarnwick {
namespace {

const QString kLong = QStringLiteral("/home/someone/projects/") + QString(120, QLatin1Char('x')) +
                      QStringLiteral("/final-report.pdf");

TEST(ElidedLabel, CutsInTheMiddleOrAtTheEndAndShowsTheWholeTextAsTooltipOnlyWhileCut) {
    struct Case {
        const char* what;
        std::optional<Qt::TextElideMode> mode;
        bool keepsEnd;
    };
    const Case cases[] = {
        {"default: middle", std::nullopt, true},
        {"end", Qt::ElideRight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElidedLabel label(kLong, style::font(12), style::Tone::primary);
        if (c.mode) label.setElideMode(*c.mode);
        label.resize(200, label.sizeHint().height());
        label.show();  // a hidden widget gets its resize events only when shown
        const QString shown = label.shownText();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral(".pdf")), c.keepsEnd) << shown.toStdString();
        EXPECT_EQ(label.text(), kLong);
        EXPECT_EQ(label.toolTip(), kLong);

        // A text that fits is shown whole, without a tooltip.
        label.setText(QStringLiteral("short"));
        EXPECT_EQ(label.shownText(), QStringLiteral("short"));
        EXPECT_TRUE(label.toolTip().isEmpty());

        // Widening past the whole text drops the tooltip as well.
        label.setText(kLong);
        EXPECT_EQ(label.toolTip(), kLong);
        label.resize(label.sizeHint().width() + 10, label.sizeHint().height());
        EXPECT_EQ(label.shownText(), kLong);
        EXPECT_TRUE(label.toolTip().isEmpty());
    }
}

// With two lines allowed, a text that fits shows on one line, a longer one
// wraps (inside a word when it has no space), and only what needs a third
// line is elided, on the second line, with the tooltip.
TEST(ElidedLabel, TwoLinesWrapFirstAndElideOnlyTheSecond) {
    ElidedLabel label(QString(), style::font(12), style::Tone::primary);
    label.setMaximumLineCount(2);
    ASSERT_TRUE(label.hasHeightForWidth());
    const QFontMetrics metrics(label.font());
    const int oneLine = metrics.height();
    const int twoLines = metrics.height() + metrics.lineSpacing();
    const int width = 200;
    // One word about 300 wide.
    const QString twoLineName(300 / std::max(1, metrics.horizontalAdvance(QLatin1Char('x'))), QLatin1Char('x'));
    const struct {
        const char* what;
        QString text;
        int height;
        bool elided;
    } cases[] = {
        {"fits", QStringLiteral("Short name.txt"), oneLine, false},
        {"one long word", twoLineName, twoLines, false},
        {"words", QStringLiteral("Quarterly report for the board meeting.pdf"), twoLines, false},
        {"too long", kLong, twoLines, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        label.setText(c.text);
        label.resize(width, label.heightForWidth(width));
        label.show();
        EXPECT_EQ(label.heightForWidth(width), c.height);
        EXPECT_EQ(label.shownText() == c.text, !c.elided) << label.shownText().toStdString();
        EXPECT_EQ(label.toolTip().isEmpty(), !c.elided);
        if (c.elided) {
            EXPECT_TRUE(label.shownText().startsWith(QStringLiteral("/home")));
            EXPECT_TRUE(label.shownText().endsWith(QStringLiteral(".pdf")));
            EXPECT_EQ(label.toolTip(), c.text);
        }
    }
}

}  // namespace
}  // namespace tarnwick
