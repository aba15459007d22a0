// In the reclaimable mode a folder that frees files through several names of
// their own shows them as one more row, cell, arc or bar in every
// visualization, so that its rows add up to it; that entry opens nothing,
// and selecting it shows the files in the inspector. On real hard links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>

#include <algorithm>
#include <cmath>

#include "Support/TempDir.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick::testing {
namespace {

std::int64_t blocksAt(const std::string& path) {
    struct stat sb {};
    EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
    return static_cast<std::int64_t>(sb.st_blocks) * 512;
}

// Videos: a file with one name in Videos and one in Videos/best, a file with
// both names beside each other, and a plain file. Videos frees the first two,
// which none of its rows shows on its own.
class NamedFilesEntryView : public VisualizationFixture {
  protected:
    NamedFilesEntryView() {
        dir.allocated("Videos/trip.mkv", 900'000);
        dir.hardlink("Videos/trip.mkv", "Videos/best/trip.mkv");
        dir.allocated("Videos/talk.mkv", 500'000);
        dir.hardlink("Videos/talk.mkv", "Videos/talk copy.mkv");
        dir.allocated("Videos/plain.mkv", 200'000);
        ScanEngine engine(dir.path(), ScanOptions{}, true);
        auto result = engine.run();
        EXPECT_TRUE(result.ok());
        model->scanRoad().adopt(std::make_shared<const ScanResult>(std::move(*result)));
        root = model->scanRoad().scanRoot();
        videos = NodeRef(root, root->node(dir / "Videos"));
        // The pool builds the tree's link index after the scan is shown;
        // the views made once it is built list the entry at once.
        EXPECT_TRUE(waitUntil([&] { return root->tree()->builtLinkIndex() != nullptr; }));
        model->mirrors().setSizeMode(SizeMode::reclaimable);
        model->navigation().setFocus(videos);
    }

    std::int64_t held() const {
        return blocksAt(dir / "Videos/trip.mkv") + blocksAt(dir / "Videos/talk.mkv");
    }

    // What the entry must be after a double click on it: selected, not opened.
    void expectSelectedNotOpened() {
        EXPECT_TRUE(waitUntil([&] { return model->navigation().namedFilesSelection() == videos; }));
        EXPECT_EQ(model->navigation().focus(), videos);
        EXPECT_EQ(model->navigation().selection(), nullptr);
    }

    testing::TempDir dir;
    NodeRef videos;
};

TEST_F(NamedFilesEntryView, TheTableRowsAddUpToTheFolderWithTheEntry) {
    FileTableView view(context, parts(), videos);
    view.resize(900, 400);
    view.show();
    FileTableModel& rows = *view.tableModel();
    ASSERT_TRUE(waitUntil([&] { return !rows.rowsPending() && !rows.rows().empty(); }));
    std::int64_t sum = blocksAt(dir / "Videos");  // the folder's own blocks are never a row
    int entry = -1;
    for (std::size_t i = 0; i < rows.rows().size(); ++i) {
        sum += rows.rows()[i].bytes;
        if (rows.rows()[i].namedFiles) entry = static_cast<int>(i);
    }
    ASSERT_GE(entry, 0);
    EXPECT_EQ(sum, videos->reclaimableSize());
    EXPECT_EQ(rows.rows()[static_cast<std::size_t>(entry)].bytes, held());
    EXPECT_EQ(rows.data(rows.index(entry, FileTableModel::name)).toString(),
              QStringLiteral("2 files with all their names here"));
    EXPECT_EQ(rows.data(rows.index(entry, FileTableModel::items)).toString(), QStringLiteral("2"));

    // Its menu names it and offers no move.
    const auto menu = view.makeMenu(view.visualRect(rows.index(entry, 0)).center());
    EXPECT_EQ(testing::shownTexts(*menu), QStringList{QStringLiteral("2 files with all their names here")});

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.visualRect(rows.index(entry, 0)).center());
    expectSelectedNotOpened();
    // Other size modes show the children alone.
    model->mirrors().setSizeMode(SizeMode::allocated);
    ASSERT_TRUE(waitUntil([&] { return !rows.rowsPending(); }));
    for (const TableRowItem& row : rows.rows()) EXPECT_FALSE(row.namedFiles);
}

TEST_F(NamedFilesEntryView, TheCanvasesDrawTheEntryAndADoubleClickSelectsIt) {
    {
        SCOPED_TRACE("treemap");
        TreemapView view(context, parts(), videos);
        view.resize(600, 400);
        view.show();
        view.flushRebuild();
        view.setDoubleClickInterval(60'000);
        const auto& items = view.currentPicture().items;
        const auto entry = std::find_if(items.begin(), items.end(),
                                        [](const TreemapItem& i) { return i.namedFiles; });
        ASSERT_NE(entry, items.end());
        EXPECT_EQ(entry->value, held());
        const auto& labels = view.currentPicture().labels;
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& label) {
            return label.text == QStringLiteral("2 files with all their names here");
        }));
        QTest::mouseDClick(&view, Qt::LeftButton, {}, toQRectF(entry->rect).center().toPoint());
        expectSelectedNotOpened();
    }
    model->navigation().setSelection(nullptr);
    {
        SCOPED_TRACE("icicle");
        IcicleView view(context, parts(), videos);
        view.resize(600, 400);
        view.show();
        view.canvas()->flushRebuild();
        view.canvas()->setDoubleClickInterval(60'000);
        const auto& items = view.canvas()->currentPicture().items;
        const auto entry =
            std::find_if(items.begin(), items.end(), [](const auto& i) { return i.namedFiles; });
        ASSERT_NE(entry, items.end());
        QTest::mouseDClick(view.canvas(), Qt::LeftButton, {},
                           toQRectF(entry->rect).center().toPoint());
        expectSelectedNotOpened();
    }
    model->navigation().setSelection(nullptr);
    {
        SunburstView view(context, parts(), videos);
        view.resize(500, 500);
        view.show();
        view.flushRebuild();
        const SunburstPicture& picture = view.currentPicture();
        const auto entry = std::find_if(picture.arcs.begin(), picture.arcs.end(),
                                        [](const auto& a) { return a.namedFiles && a.depth == 1; });
        ASSERT_NE(entry, picture.arcs.end());
        EXPECT_EQ(entry->aggregatedCount, 2);
        // No ring opens outside the entry.
        for (const auto& arc : picture.arcs)
            EXPECT_FALSE(arc.depth == 2 && arc.startAngle >= entry->startAngle &&
                         arc.endAngle <= entry->endAngle);
    }
}

TEST_F(NamedFilesEntryView, TheBarsAndTheFolderColumnsListTheEntry) {
    BarsView bars(context, parts(), videos);
    bars.resize(700, 500);
    bars.show();
    ASSERT_TRUE(waitUntil([&] { return bars.rowsKey() == bars.key(); }));
    const auto& ranked = bars.rowsModel()->rows();
    const auto row =
        std::find_if(ranked.begin(), ranked.end(), [](const auto& r) { return r.namedFiles; });
    ASSERT_NE(row, ranked.end());
    EXPECT_EQ(row->size, held());
    const int at = static_cast<int>(row - ranked.begin());
    EXPECT_EQ(bars.rowsModel()->nodeAt(at), nullptr);  // nothing to open, drag or move
    QTest::mouseClick(bars.list()->viewport(), Qt::LeftButton, {},
                      bars.list()->visualRect(bars.rowsModel()->index(at)).center());
    EXPECT_TRUE(waitUntil([&] { return model->navigation().namedFilesSelection() == videos; }));
    EXPECT_EQ(model->navigation().focus(), videos);

    model->navigation().setSelection(nullptr);
    FoldersView folders(context, parts(), videos);
    folders.resize(900, 400);
    folders.show();
    const FolderColumn* column = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FolderColumn* c : folders.columns())
            if (c->folder() == videos && !c->rowsModel()->children().empty()) column = c;
        return column != nullptr;
    }));
    const FolderRowsModel& rows = *column->rowsModel();
    int entry = -1;
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.isNamedFiles(i)) entry = i;
    ASSERT_GE(entry, 0);
    EXPECT_EQ(rows.data(rows.index(entry)).toString(),
              QStringLiteral("2 files with all their names here"));
    EXPECT_EQ(rows.namedFiles().reclaimable, held());
    EXPECT_EQ(rows.nodeAt(entry), nullptr);
}

TEST_F(NamedFilesEntryView, TheInspectorListsTheFilesAndARemovedNameDropsOne) {
    InspectorView panel(context);
    panel.resize(InspectorView::kWidth, 700);
    panel.show();
    model->navigation().setNamedFilesSelection(videos);
    // Shown once the link index, built on the pool, is there (never waited for).
    ASSERT_TRUE(waitUntil([&] { return panel.namedFilesInspector() != nullptr; }));
    EXPECT_EQ(panel.namedFilesInspector()->title(),
              QStringLiteral("2 files with all their names here"));
    std::vector<QStringList> files = panel.namedFilesInspector()->files();
    std::sort(files.begin(), files.end(),
              [](const QStringList& a, const QStringList& b) { return a.join('|') < b.join('|'); });
    ASSERT_EQ(files.size(), 2u);
    files[0].sort();
    files[1].sort();
    EXPECT_EQ(files[0], (QStringList{QStringLiteral("talk copy.mkv"), QStringLiteral("talk.mkv")}));
    EXPECT_EQ(files[1], (QStringList{QStringLiteral("best/trip.mkv"), QStringLiteral("trip.mkv")}));

    // One name of the trip gone: the entry stands for the talk alone.
    RemovedNodes removed{NodeRef(root, root->node(dir / "Videos/best/trip.mkv"))};
    NamedFilesInspector after(videos, removed);
    EXPECT_EQ(after.title(), QStringLiteral("1 file with all its names here"));
    EXPECT_EQ(after.files().size(), 1u);

    // Selecting a node ends the entry's selection.
    model->navigation().setSelection(videos);
    EXPECT_EQ(panel.namedFilesInspector(), nullptr);
    EXPECT_EQ(model->navigation().namedFilesSelection(), nullptr);
}

}  // namespace
}  // namespace tarnwick::testing
