// A folder whose files each have several names, all inside it, seen in the
// main window as the application builds it: in the reclaimable mode the
// folder columns list those files as one entry with the symbol the table
// shows for it, and the inspector's category legend adds up to what the
// folder frees, as it adds up to the folder's figure in the other modes.
// On real hard links, scanned.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QTest>

#include <numeric>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/QuietModel.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Views/Components/CategoryLegend.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickViewsTests/Shell/ShellFixture.h"

namespace tarnwick::testing {
namespace {

// Films holds two files of two names each, both names in Films, and nothing
// else: in the reclaimable mode no name frees anything on its own, the
// folder frees both files. A plain file lies beside it.
class NamedFilesInWindow : public ShellFixture {
  protected:
    void SetUp() override {
        dir.allocated("Films/talk.mkv", 900'000);
        dir.hardlink("Films/talk.mkv", "Films/talk copy.mkv");
        dir.allocated("Films/trip.mkv", 500'000);
        dir.hardlink("Films/trip.mkv", "Films/trip copy.mkv");
        dir.allocated("notes.txt", 200'000);
        build();
        ScanEngine engine(dir.path(), ScanOptions{}, true);
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        model->scanRoad().adopt(std::make_shared<const ScanResult>(std::move(*result)));
        films = nodeAt(model->scanRoad().scanRoot(), "Films");
        ASSERT_TRUE(films);
        // The pool builds the link index after the scan is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return films->tree()->builtLinkIndex() != nullptr; }, 10'000));
        window->resize(1400, 900);
        window->show();
    }

    // The shown inspector's legend, or null.
    CategoryLegend* shownLegend() const {
        for (auto* panel : window->findChildren<InspectorView*>()) {
            if (!panel->isVisible() || panel->nodeInspector() == nullptr) continue;
            for (auto* legend : panel->nodeInspector()->findChildren<CategoryLegend*>())
                if (legend->isVisibleTo(panel)) return legend;
        }
        return nullptr;
    }

    TempDir dir;
    NodeRef films;
};

std::int64_t entriesSum(const CategoryLegend& legend) {
    return std::accumulate(legend.entries().begin(), legend.entries().end(), std::int64_t{0},
                           [](std::int64_t sum, const LegendEntry& entry) { return sum + entry.count; });
}

TEST_F(NamedFilesInWindow, TheFolderColumnsDrawTheNamedFilesEntryWithTheTablesSymbol) {
    model->navigation().setFocus(films);
    model->mirrors().setSizeMode(SizeMode::reclaimable);
    model->navigation().setVizMode(VizMode::folders);
    FoldersView* folders = nullptr;
    int entry = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            folders = window->findChild<FoldersView*>();
            if (folders == nullptr || folders->columns().empty()) return false;
            const FolderRowsModel& rows = *folders->columns().front()->rowsModel();
            for (int row = 0; row < rows.rowCount(); ++row)
                if (rows.isNamedFiles(row)) entry = row;
            return entry >= 0;
        },
        10'000));
    FolderColumn& column = *folders->columns().front();
    ASSERT_EQ(column.folder(), films);
    const QModelIndex index = column.rowsModel()->index(entry);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    EXPECT_FALSE(icon.isNull());

    // The row draws it in the icon's place, before its title: something
    // other than the row's background lies there.
    NodeListView& list = *column.list();
    const QRect row = list.visualRect(index);
    ASSERT_TRUE(row.isValid());
    const QImage picture = list.viewport()->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QColor background = picture.pixelColor(QPoint(row.left() + 2, row.top() + 2) * ratio);
    int marked = 0;
    for (int y = row.top() + 5; y < row.bottom() - 5; ++y)
        for (int x = row.left() + 10; x < row.left() + 25; ++x)
            if (picture.pixelColor(QPoint(x, y) * ratio) != background) ++marked;
    EXPECT_GE(marked, 10) << "no symbol drawn where the row's icon goes";
}

TEST_F(NamedFilesInWindow, TheLegendAddsUpToTheFolderInEverySizeMode) {
    model->navigation().setFocus(model->scanRoad().scanRoot());
    model->navigation().setSelection(films);
    // A folder's own blocks are no file's, so no category shows them; they
    // count in the sizes on disk.
    const struct {
        SizeMode mode;
        std::int64_t ownBlocks;
    } cases[] = {
        {SizeMode::reclaimable, films->ownAllocatedSize()},
        {SizeMode::allocated, films->ownAllocatedSize()},
        {SizeMode::apparent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        model->mirrors().setSizeMode(c.mode);
        const std::int64_t folder = model->size(*films);
        ASSERT_GT(folder - c.ownBlocks, 0);
        CategoryLegend* legend = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                legend = shownLegend();
                return legend != nullptr && entriesSum(*legend) == folder - c.ownBlocks;
            },
            10'000))
            << "legend " << (legend ? entriesSum(*legend) : -1) << ", folder " << folder;
        ASSERT_FALSE(legend->entries().empty());
        EXPECT_EQ(legend->entries().front().category, FileCategory::video);
    }

    // One name of the talk moved to the Trash: the folder no longer frees
    // the talk, and neither does the legend.
    model->mirrors().setSizeMode(SizeMode::reclaimable);
    trashThroughModel(*model, nodeAt(model->scanRoad().scanRoot(), "Films/talk copy.mkv"));
    const std::int64_t left = model->size(*films) - films->ownAllocatedSize();
    ASSERT_GT(left, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            CategoryLegend* legend = shownLegend();
            return legend != nullptr && entriesSum(*legend) == left;
        },
        10'000));
}

}  // namespace
}  // namespace tarnwick::testing
