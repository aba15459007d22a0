// The Explore screen's readers of the link index, the cleanup bar, the
// named-files inspector, and in the reclaimable size mode the table's rows
// and the folder columns, right after a scan is shown: while the index's
// build is held they show what they know without it (the bar, the rows
// without their named-files row) or nothing (the inspector), and the
// build's report brings the files with it.
#include <gtest/gtest.h>

#include "AppSupport/HeldLinkIndexBuilds.h"
#include <algorithm>

#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Views/Components/CategoryLegend.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

constexpr std::int64_t kMB = 1'000'000;

class LinkIndexReaderViews : public ExploreFixture {
  protected:
    // A file of 50 MB with a name in a/ and one in b/, and a plain file of 1
    // MB, shown as a complete scan: its link index's build is held.
    NodeRef showLinkedTree() {
        TreeBuilder b = testing::linkedReadersTree();
        return adopt(b);
    }

    // The model's parts the visualizations are built with.
    VisualizationParts parts() const {
        AppModel* app = model.get();
        return {app->navigation(), app->mirrors(), app->cleanup(), app->scanRoad(), app->environment(),
                NodeMeasure(app->mirrors(), app->cleanup(), app->environment()), app->clock(),
                [app](const NodeRef& node) { app->trash(node); }, app->linkIndexBuilds()};
    }

    HeldLinkIndexBuilds builds{model->linkIndexBuilds()};
};

// The named-files row of the table's rows, or null.
const TableRowItem* namedFilesRow(const FileTableModel& rows) {
    const auto row = std::find_if(rows.rows().begin(), rows.rows().end(),
                                  [](const TableRowItem& item) { return item.namedFiles; });
    return row == rows.rows().end() ? nullptr : &*row;
}

// Whether the column lists a named-files row.
bool listsNamedFiles(const FolderRowsModel& rows) {
    for (int row = 0; row < rows.rowCount(); ++row)
        if (rows.isNamedFiles(row)) return true;
    return false;
}

TEST_F(LinkIndexReaderViews, TheTableAndTheFolderColumnListTheirRowsWithoutTheNamedFilesRowUntilTheBuildReports) {
    const NodeRef root = showLinkedTree();
    model->mirrors().setSizeMode(SizeMode::reclaimable);
    FileTableView table(context, parts(), root);
    table.resize(900, 400);
    table.show();
    FoldersView folders(context, parts(), root);
    folders.resize(900, 400);
    folders.show();
    const FileTableModel& rows = *table.tableModel();
    ASSERT_EQ(folders.columns().size(), 1u);
    const FolderRowsModel& column = *folders.columns().front()->rowsModel();

    // The children are listed, the row that needs the index is not.
    EXPECT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(namedFilesRow(rows), nullptr);
    EXPECT_EQ(column.rowCount(), 1);  // b/ frees nothing, and a column ranks what counts
    EXPECT_FALSE(listsNamedFiles(column));
    EXPECT_EQ(root->tree()->builtLinkIndex(), nullptr);
    EXPECT_EQ(builds.count(), 1u);  // the shown scan's, asked for again by nobody

    builds.release();
    ASSERT_NE(namedFilesRow(rows), nullptr);
    EXPECT_EQ(namedFilesRow(rows)->bytes, 50 * kMB);
    EXPECT_EQ(namedFilesRow(rows)->items, 1);
    EXPECT_EQ(rows.rows().size(), 3u);
    EXPECT_TRUE(listsNamedFiles(column));
    EXPECT_EQ(column.namedFiles().reclaimable, 50 * kMB);
    EXPECT_EQ(column.rowCount(), 2);

    // Another size mode lists the children alone, and needs no index.
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(namedFilesRow(rows), nullptr);
    EXPECT_FALSE(listsNamedFiles(column));
}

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

TEST_F(LinkIndexReaderViews, TheInspectorsLegendTakesInTheNamedFilesWhenTheBuildReports) {
    const NodeRef root = showLinkedTree();
    model->mirrors().setSizeMode(SizeMode::reclaimable);
    InspectorView panel(context);
    panel.resize(InspectorView::kWidth, 700);
    panel.show();
    model->navigation().setSelection(root);
    ASSERT_NE(panel.nodeInspector(), nullptr);
    const auto legendSum = [&]() -> std::int64_t {
        const auto* legend = panel.nodeInspector()->findChild<CategoryLegend*>();
        if (legend == nullptr) return -1;
        std::int64_t sum = 0;
        for (const LegendEntry& entry : legend->entries()) sum += entry.count;
        return sum;
    };

    // Without the index: the plain file alone, and no wait for the build.
    EXPECT_EQ(legendSum(), 1 * kMB);
    EXPECT_EQ(root->tree()->builtLinkIndex(), nullptr);

    builds.release();
    EXPECT_EQ(legendSum(), 51 * kMB);
    const std::vector<QStringList> rows = panel.nodeInspector()->breakdownRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().value(0), QStringLiteral("Video"));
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
