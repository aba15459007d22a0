// The Explore screen's readers of the link index, the cleanup bar and the
// named-files inspector, right after a scan is shown: while the index's build
// is held they show what they know without it (the bar) or nothing (the
// inspector), and the build's report brings the files with it.
#include <gtest/gtest.h>

#include "AppSupport/HeldLinkIndexBuilds.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

constexpr std::int64_t kMB = 1'000'000;

class LinkIndexReaderViews : public ExploreFixture {
  protected:
    // A file of 50 MB with a name in a/ and one in b/, and a plain file of 1
    // MB, shown as a complete scan: its link index's build is held.
    NodeRef showLinkedTree() {
        TreeBuilder b("/t");
        // Each name frees nothing on its own, as a scan counts a file with other names.
        b.file("a/talk.mkv", 0);
        b.file("b/talk.mkv", 0, {.flags = FileNodeFlags::hardlinkDuplicate});
        b.file("a/notes.txt", 1 * kMB);
        b.linkGroup(50 * kMB, {"a/talk.mkv", "b/talk.mkv"});
        return adopt(b);
    }

    HeldLinkIndexBuilds builds;
};

TEST_F(LinkIndexReaderViews, TheBarAndTheInspectorShowWhatTheyKnowUntilTheBuildReportsThenTheFiles) {
    const NodeRef root = showLinkedTree();
    ASSERT_EQ(builds.count(), 1u);  // the shown scan's
    CleanupBar bar(*model, nullptr);
    InspectorView panel(context);
    panel.resize(InspectorView::kWidth, 700);
    panel.show();
    model->cleanup().enqueue(node("a/talk.mkv"));
    model->cleanup().enqueue(node("b/talk.mkv"));
    model->cleanup().enqueue(node("a/notes.txt"));
    model->navigation().setNamedFilesSelection(root);

    EXPECT_EQ(bar.summaryText(), QStringLiteral("3 items \u00B7 1 MB queued for reclaim"));
    EXPECT_EQ(panel.namedFilesInspector(), nullptr);
    EXPECT_EQ(panel.nodeInspector(), nullptr);
    EXPECT_EQ(root->tree()->builtLinkIndex(), nullptr);
    EXPECT_EQ(builds.count(), 1u);

    builds.release();
    EXPECT_EQ(bar.summaryText(), QStringLiteral("3 items \u00B7 51 MB queued for reclaim"));
    ASSERT_NE(panel.namedFilesInspector(), nullptr);
    EXPECT_EQ(panel.namedFilesInspector()->title(), QStringLiteral("1 file with all its names here"));
    ASSERT_EQ(panel.namedFilesInspector()->files().size(), 1u);
    EXPECT_EQ(panel.namedFilesInspector()->files()[0].size(), 2);
}

TEST_F(LinkIndexReaderViews, ASelectionMadeWhileTheInspectorWaitsStaysWhenTheBuildReports) {
    const NodeRef root = showLinkedTree();
    InspectorView panel(context);
    panel.resize(InspectorView::kWidth, 700);
    panel.show();
    model->navigation().setNamedFilesSelection(root);
    ASSERT_EQ(panel.namedFilesInspector(), nullptr);
    model->navigation().setSelection(node("a/notes.txt"));
    NodeInspector* shown = panel.nodeInspector();
    ASSERT_NE(shown, nullptr);

    builds.release();
    EXPECT_EQ(panel.nodeInspector(), shown);
    EXPECT_EQ(panel.namedFilesInspector(), nullptr);
}

}  // namespace
}  // namespace tarnwick::testing
