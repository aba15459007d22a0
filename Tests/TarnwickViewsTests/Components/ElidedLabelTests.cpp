// The elided label: where it cuts, and a tooltip with the whole text exactly
// while the text is cut.
#include "Tarnwick/Views/Components/ElidedLabel.h"

#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace tarnwick
