// The message banner: which buttons exist for which inputs, and that pressing
// them calls the caller's actions once without hiding the banner, and the
// close symbol kept in the palette's colours.
#include "Tarnwick/Views/Components/BannerView.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {
namespace {

// Drives the banner through its constructor arguments and looks at the result through
// primaryButton() and dismissButton(), which give null for a button that was not made. The first
// test covers which buttons exist, the second clicks them on a shown banner, and the third swaps
// palettes and compares the rendered close symbol with a freshly drawn one.
TEST(BannerView, ButtonsExistOnlyWithTheirInputs) {
    const std::function<void()> act = [] {};
    const struct {
        std::optional<QString> primaryTitle;
        std::function<void()> primaryAction;
        std::function<void()> onDismiss;
        bool primary;
        bool dismiss;
    } cases[] = {
        {std::nullopt, {}, {}, false, false},
        {QString("Open Settings"), {}, {}, false, false},
        {std::nullopt, act, {}, false, false},
        {QString("Open Settings"), act, {}, true, false},
        {std::nullopt, {}, act, false, true},
        {QString("Open Settings"), act, act, true, true},
    };
    // Printed on failure to tell which row broke, counted from 0.
    int i = 0;
    for (const auto& c : cases) {
        BannerView banner("exclamationmark.triangle.fill", "Title", "Message", Theme::warning(),
                          c.primaryTitle, c.primaryAction, c.onDismiss);
        // A title alone (row 1) or an action alone (row 2) gives no primary button; only rows 3
        // and 5, with both, do. An empty std::function counts as no action.
        EXPECT_EQ(banner.primaryButton() != nullptr, c.primary) << i;
        EXPECT_EQ(banner.dismissButton() != nullptr, c.dismiss) << i;
        ++i;
    }
}

TEST(BannerView, PressesCallTheActionsOnceAndTheBannerStays) {
    // Declared before the banner, whose callbacks hold references to these counters, so they
    // outlive it.
    int primary = 0;
    int dismissed = 0;
    BannerView banner("lock.shield", "Full Disk Access", "Grant access.", Theme::warning(),
                      QString("Open Settings"), [&] { ++primary; }, [&] { ++dismissed; });
    banner.resize(500, 120);
    // Without this the isVisible() check after the clicks could not hold.
    banner.show();
    EXPECT_EQ(banner.primaryButton()->text(), "Open Settings");
    EXPECT_EQ(banner.primaryButton()->tint(), Theme::warning());
    // The click is delivered before the call returns, so the counters can be read without waiting.
    QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.title(), "Full Disk Access");
    EXPECT_EQ(banner.message(), "Grant access.");
}

TEST(BannerView, TheCloseSymbolFollowsThePalette) {
    BannerView banner("info.circle", "Title", "Message", Theme::info(), std::nullopt, {}, [] {});
    // Fetches the icon again on each call, so it sees the one set after the latest palette change.
    const auto shown = [&] { return banner.dismissButton()->icon().pixmap(QSize(11, 11)).toImage(); };
    const auto xmark = [](const QPalette& palette) {
        return Symbols::icon("xmark", style::secondary(palette)).pixmap(QSize(11, 11)).toImage();
    };
    // Light comes again after dark, so a symbol that changes only once is caught too.
    for (const QPalette& palette : {lightPalette(), darkPalette(), lightPalette()}) {
        banner.setPalette(palette);
        EXPECT_EQ(shown(), xmark(palette));
    }
    // Were both pictures equal, the loop above would pass even with an icon that never changed.
    EXPECT_NE(xmark(lightPalette()), xmark(darkPalette()));
}

}  // namespace
}  // namespace tarnwick
