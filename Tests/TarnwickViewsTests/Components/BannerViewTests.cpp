// The message banner: which buttons exist for which inputs, and that pressing
// them calls the caller's actions once without hiding the banner.
#include "Tarnwick/Views/Components/BannerView.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {
namespace {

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
    int i = 0;
    for (const auto& c : cases) {
        BannerView banner("exclamationmark.triangle.fill", "Title", "Message", Theme::warning(),
                          c.primaryTitle, c.primaryAction, c.onDismiss);
        EXPECT_EQ(banner.primaryButton() != nullptr, c.primary) << i;
        EXPECT_EQ(banner.dismissButton() != nullptr, c.dismiss) << i;
        ++i;
    }
}

TEST(BannerView, PressesCallTheActionsOnceAndTheBannerStays) {
    int primary = 0;
    int dismissed = 0;
    BannerView banner("lock.shield", "Full Disk Access", "Grant access.", Theme::warning(),
                      QString("Open Settings"), [&] { ++primary; }, [&] { ++dismissed; });
    banner.resize(500, 120);
    banner.show();
    EXPECT_EQ(banner.primaryButton()->text(), "Open Settings");
    EXPECT_EQ(banner.primaryButton()->tint(), Theme::warning());
    QTest::mouseClick(banner.primaryButton(), Qt::LeftButton);
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.title(), "Full Disk Access");
    EXPECT_EQ(banner.message(), "Grant access.");
}

}  // namespace
}  // namespace tarnwick
