// The update banner over a fake update service: hidden without a pending
// update, the title with the version, the installing state and "Later".
#include "Tarnwick/Views/Components/UpdateBanner.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "AppSupport/FakeUpdaterService.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {
namespace {

// Runs the update banner inside a shown pane against a fake service, which the tests drive by
// publishing versions and clearing the installing flag. The banner follows the service: a
// publication shows it, Restart starts an install and closes both buttons, and Later drops the
// pending update and hides it. The service is declared before the pane, so the pane and the banner
// in it are destroyed first. A last test, without this fixture, covers the service's list of
// observers.
class UpdateBannerTest : public ::testing::Test {
  protected:
    UpdateBannerTest() {
        auto* column = new QVBoxLayout(&pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        banner = new UpdateBanner(service);
        // Adding it to the layout makes the pane its parent and owner, so the raw pointer is never
        // deleted here.
        column->addWidget(banner);
        // The stretch takes up the remaining height, so the banner keeps to its own.
        column->addStretch(1);
        pane.resize(700, 400);
        // A child counts as visible only while its window is shown, so without this every
        // isVisible check would read false.
        pane.show();
    }

    std::shared_ptr<testing::FakeUpdaterService> service =
        std::make_shared<testing::FakeUpdaterService>();
    QWidget pane;
    UpdateBanner* banner;
};

TEST_F(UpdateBannerTest, LaterTakesTheSecondaryToneOfEachPalette) {
    // Dark comes round again at the end, so a tone taken once, or changed only towards light,
    // would fail.
    for (const QPalette& palette : {darkPalette(), lightPalette(), darkPalette()}) {
        pane.setPalette(palette);
        EXPECT_EQ(banner->laterButton()->palette().color(QPalette::ButtonText), style::secondary(palette));
    }
}

TEST_F(UpdateBannerTest, TakesNoRoomWithoutAPendingUpdate) {
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->sizeHint().height(), 0);
    // The product is 0 for a hidden banner whatever height it last had, and otherwise only at
    // height 0.
    EXPECT_EQ(banner->height() * banner->isVisible(), 0);
}

TEST_F(UpdateBannerTest, PendingUpdateShowsItsVersionAndBothButtons) {
    service->publish("2.1");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(banner->sizeHint().height(), 0);
    EXPECT_EQ(banner->title(), "Tarnwick 2.1 is ready to install.");
    EXPECT_EQ(banner->message(),
              "Downloaded and verified in the background. Restart now, or it installs the next time you quit.");
    EXPECT_EQ(banner->restartButton()->faceText(), "Restart to Update");
    EXPECT_TRUE(banner->restartButton()->isEnabled());
    EXPECT_TRUE(banner->laterButton()->isEnabled());
}

TEST_F(UpdateBannerTest, ButtonsRestWhileInstallingAndWorkAgainWhenTheFlagClears) {
    service->publish("2.1");
    QTest::mouseClick(banner->restartButton(), Qt::LeftButton);
    EXPECT_EQ(service->installs, 1);
    EXPECT_EQ(banner->restartButton()->faceText(), QString::fromUtf8("Restarting…"));
    EXPECT_FALSE(banner->restartButton()->isEnabled());
    EXPECT_FALSE(banner->laterButton()->isEnabled());
    // Both buttons are disabled by now. The install count staying at 1 shows that Restart did
    // nothing, and the update still pending shows the same for Later.
    QTest::mouseClick(banner->restartButton(), Qt::LeftButton);
    QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
    EXPECT_EQ(service->installs, 1);
    EXPECT_TRUE(service->pendingUpdate().has_value());

    service->setInstalling(false);  // the service's time-out
    EXPECT_EQ(banner->restartButton()->faceText(), "Restart to Update");
    EXPECT_TRUE(banner->restartButton()->isEnabled());
    EXPECT_TRUE(banner->laterButton()->isEnabled());
}

TEST_F(UpdateBannerTest, LaterHidesTheBannerUntilTheNextPublication) {
    service->publish("2.1");
    QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
    EXPECT_FALSE(service->pendingUpdate().has_value());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->sizeHint().height(), 0);
    service->publish("2.2");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), "Tarnwick 2.2 is ready to install.");
}

TEST(UpdaterServiceObservers, AnObserverMayRemoveItselfWhileNotified) {
    std::shared_ptr<testing::FakeUpdaterService> service = std::make_shared<testing::FakeUpdaterService>();
    int first = 0;
    int second = 0;
    int token = 0;
    // The callback captures token by reference, because it is built before the number is known. It
    // runs only on publish, when token has been assigned.
    token = service->addChangeObserver([&] {
        ++first;
        service->removeChangeObserver(token);
    });
    service->addChangeObserver([&] { ++second; });
    // Both observers run on this publication although the first removes itself during it, and only
    // the second runs on the next: 1 and 2 calls.
    service->publish("2.1");
    service->publish("2.2");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace tarnwick
