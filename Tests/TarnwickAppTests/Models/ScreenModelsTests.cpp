/*
 * Tests how the application model's screen registry makes, keeps and stops its screens. A factory
 * set for a tab runs when get() first asks for that screen, while find() only looks and makes
 * nothing. Stop requests then reach the screens that exist. The fake screen appends each reason to
 * a vector owned by the test, so the order of the stops can be compared afterwards.
 */
#include "Tarnwick/Models/ScreenModels.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "Tarnwick/Models/AppModel.h"

namespace tarnwick {
namespace {

// A screen that exists only in this test: it records every stop it is asked for.
class FakeScreen final : public ScreenModel {
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::duplicates;
    explicit FakeScreen(std::vector<StopReason>* stops) : stops_(stops) {}
    void stopWork(StopReason reason) override { stops_->push_back(reason); }

  private:
    std::vector<StopReason>* stops_;
};

TEST(ScreenModels, AScreenRegisteredInItsRowIsMadeOnFirstUseAndStoppedWithTheOthers) {
    std::unique_ptr<AppModel> model = testing::makeQuietModel();
    std::vector<StopReason> stops;
    int made = 0;
    model->screens().setFactory(FakeScreen::kTab, [&](AppModel& app) -> ScreenModel* {
        EXPECT_EQ(&app, model.get());
        ++made;
        return new FakeScreen(&stops);
    });
    EXPECT_EQ(model->screens().find<FakeScreen>(), nullptr);
    // Nothing made yet: a new scan stops nothing.
    model->stopFeatureWork(true);
    EXPECT_TRUE(stops.empty());

    FakeScreen* screen = model->screens().get<FakeScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(model->screens().get<FakeScreen>(), screen);
    EXPECT_EQ(made, 1);
    // The factory returns a screen without a parent; the registry gives it the model as parent,
    // which makes the model its owner.
    EXPECT_EQ(screen->parent(), model.get());

    model->scanRoad().scan(ScanTarget::folder("/nonexistent-tarnwick-root"));
    model->shutDown();
    // The stop requested before the screen existed isn't replayed to it. The scan brings the first
    // entry and the shutdown the second.
    EXPECT_EQ(stops, (std::vector<StopReason>{StopReason::newScan, StopReason::shutDown}));
}

TEST(ScreenModels, ATabWithoutAFactoryHasNoModel) {
    std::unique_ptr<AppModel> model = testing::makeQuietModel();
    EXPECT_EQ(model->screens().model(WorkspaceTab::explore), nullptr);
    // An empty factory counts as none, so asking for the model gives null instead of calling it.
    model->screens().setFactory(WorkspaceTab::duplicates, {});
    EXPECT_EQ(model->screens().model(WorkspaceTab::duplicates), nullptr);
}

TEST(ScreenModels, AModelDeletedByItsOwnerIsMadeAgainAndNeverStoppedAfterItIsGone) {
    std::unique_ptr<AppModel> model = testing::makeQuietModel();
    std::vector<StopReason> stops;
    model->screens().setFactory(FakeScreen::kTab, [&](AppModel&) -> ScreenModel* { return new FakeScreen(&stops); });
    // The deletion bypasses the registry, which must still drop its pointer: find() gives null, a
    // stop reaches nothing, and the next get() runs the factory again.
    delete model->screens().get<FakeScreen>();
    EXPECT_EQ(model->screens().find<FakeScreen>(), nullptr);
    model->stopFeatureWork(false);
    EXPECT_TRUE(stops.empty());
    EXPECT_NE(model->screens().get<FakeScreen>(), nullptr);
}

}  // namespace
}  // namespace tarnwick
