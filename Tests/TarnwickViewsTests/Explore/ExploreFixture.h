// ExploreFixture: a quiet model for the Explore screen's tests, with a Trash
// action that the test answers later, a chosen Full Disk Access status,
// volumes the test sets, and a context whose file actions run over the fake
// presenter and desktop services.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Explore/ExploreView.h"

namespace tarnwick::testing {

class ExploreFixture : public ::testing::Test {
  public:
    ExploreFixture();
    ~ExploreFixture() override;

    // Makes the model and the context (again, after tearing down the old ones).
    void build(FullDiskAccessStatus access = FullDiskAccessStatus::granted);
    // Shows the tree of `builder` as a complete scan; answers its root.
    NodeRef adopt(TreeBuilder& builder);
    // The node at `relative` below the shown root.
    NodeRef node(const std::string& relative) const;
    // Publishes `volumes` as the mounted volumes and waits until the model has them.
    void setVolumes(std::vector<VolumeInfo> volumes);
    // Answers the oldest waiting Trash request: every URL moved, or declined.
    void answerTrash(bool declined = false);
    // The model's parts the Explore screen reads.
    ExploreView::Parts exploreParts() const {
        AppModel* app = model.get();
        return {app->scanRoad(), app->navigation(), app->cleanup(), app->mirrors(), app->environment(),
                [app](const NodeRef& node) { app->trash(node); }, app->linkIndexBuilds()};
    }
    // Lets queued calls and pool work land.
    static void settle();

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeDesktopServices> desktop = std::make_shared<FakeDesktopServices>();
    std::shared_ptr<std::vector<VolumeInfo>> volumes = std::make_shared<std::vector<VolumeInfo>>();
    std::shared_ptr<FullDiskAccessStatus> access = std::make_shared<FullDiskAccessStatus>();
    // What the Trash action was asked, and its waiting answers.
    std::vector<std::vector<FileURL>> trashRequests;
    std::vector<std::function<void(TrashResult)>> trashAnswers;
    std::vector<QString> clipboard;
    int accessHelpCalls = 0;
    std::unique_ptr<PreviewController> preview;
    std::unique_ptr<AppModel> model;
    AppContext context;

  private:
    void tearDown();
};

}  // namespace tarnwick::testing
