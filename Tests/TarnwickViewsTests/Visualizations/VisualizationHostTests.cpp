// The host: the strip's texts per mode, its help texts, the padding around
// the content, a fresh view per mode, the focus handed on, the picker and
// the toggle writing the model, and letting go of the tree when a scan starts.
#include "Tarnwick/Views/Visualizations/VisualizationHost.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

// The tree holds 3,000,000 bytes in `docs` and 1,000,000 beside it, so the size in the strip tells
// which folder has the focus. `host` belongs to the derived class and is destroyed before the
// model in the base fixture.
class VisualizationHostTest : public testing::VisualizationFixture {
  protected:
    VisualizationHostTest() {
        TreeBuilder builder("/scan");
        builder.file("docs/a.txt", 3'000'000);
        builder.file("b.bin", 1'000'000);
        show(builder);
        host = std::make_unique<VisualizationHost>(context, parts());
        host->resize(1000, 700);
        host->show();
    }

    std::unique_ptr<VisualizationHost> host;
};

TEST_F(VisualizationHostTest, StripNamesEachModeAndTheFocus) {
    const struct {
        VizMode mode;
        const char* title;
        const char* description;
    } cases[] = {
        {VizMode::treemap, "Treemap", "Every file as a rectangle, sized by bytes"},
        {VizMode::sunburst, "Sunburst", "Rings radiating out from the scan root"},
        {VizMode::icicle, "Icicle", "Depth top to bottom, size left to right"},
        {VizMode::bars, "Bars", "The biggest items, ranked"},
        {VizMode::table, "Table", "Sortable columns, keyboard friendly"},
        {VizMode::folders, "Folders", "Browse folder by folder, sized as you go"},
    };
    for (const auto& c : cases) {
        // The strip is read right after the change, with no event loop between, so the host has to
        // follow the model at once.
        model->navigation().setVizMode(c.mode);
        EXPECT_EQ(host->modeTitle(), c.title);
        EXPECT_EQ(host->modeDescription(), c.description);
    }
    model->navigation().setVizMode(VizMode::treemap);
    // The whole scan: 3,000,000 and 1,000,000 bytes. After the drill into `docs` only the first
    // part is left.
    EXPECT_EQ(host->focusSizeText(), "4 MB");
    EXPECT_EQ(host->focusNameText(), "in scan");
    model->navigation().drill(node("docs"));
    EXPECT_EQ(host->focusSizeText(), "3 MB");
    EXPECT_EQ(host->focusNameText(), "in docs");
}

TEST_F(VisualizationHostTest, HelpTexts) {
    EXPECT_EQ(host->colorPicker()->toolTip(), "How the visualization picks its colours");
    EXPECT_EQ(host->colorPicker()->width(), 190);
    EXPECT_EQ(host->labelsToggle()->toolTip(), "Draw labels on visualisations");
}

// The margins belong to the host and have to change with each mode. The table, bars and folders
// views get the whole area.
TEST_F(VisualizationHostTest, CanvasesArePaddedTheTableIsNot) {
    const struct {
        VizMode mode;
        int margin;
    } cases[] = {{VizMode::treemap, 8}, {VizMode::sunburst, 8}, {VizMode::icicle, 8},
                 {VizMode::table, 0},   {VizMode::bars, 0},     {VizMode::folders, 0}};
    for (const auto& c : cases) {
        model->navigation().setVizMode(c.mode);
        EXPECT_EQ(host->contentMargins(), QMargins(c.margin, c.margin, c.margin, c.margin));
    }
    model->navigation().setVizMode(VizMode::table);
    // `qobject_cast` gives null for another class, so this checks which view the mode brought up.
    EXPECT_NE(qobject_cast<FileTableView*>(host->contentView()), nullptr);
    model->navigation().setVizMode(VizMode::bars);
    EXPECT_NE(qobject_cast<BarsView*>(host->contentView()), nullptr);
    model->navigation().setVizMode(VizMode::folders);
    EXPECT_NE(qobject_cast<FoldersView*>(host->contentView()), nullptr);
    model->navigation().setVizMode(VizMode::icicle);
    EXPECT_NE(qobject_cast<IcicleView*>(host->contentView()), nullptr);
}

TEST_F(VisualizationHostTest, AFocusChangeReachesTheBarsFoldersAndIcicle) {
    for (VizMode mode : {VizMode::bars, VizMode::folders, VizMode::icicle}) {
        // The round before left the focus on `docs`. Without going back, the drill below would
        // change nothing, and the new view would have started there anyway.
        model->navigation().goToRoot();
        model->navigation().setVizMode(mode);
        QWidget* shown = host->contentView();
        model->navigation().drill(node("docs"));
        // The same widget as before the drill, so the view was told of the new focus and not built
        // anew with it. It also means that `shown` is still alive for the casts below.
        ASSERT_EQ(host->contentView(), shown);
        if (auto* bars = qobject_cast<BarsView*>(shown)) {
            EXPECT_EQ(bars->focusNode(), node("docs"));
        } else if (auto* folders = qobject_cast<FoldersView*>(shown)) {
            // The chain starts at the focused folder and doesn't keep the root in front of it.
            ASSERT_EQ(folders->chain().size(), 1u);
            EXPECT_EQ(folders->chain().front(), node("docs"));
        } else if (auto* icicle = qobject_cast<IcicleView*>(shown)) {
            EXPECT_EQ(icicle->canvas()->focusNode(), node("docs"));
        }
    }
}

TEST_F(VisualizationHostTest, AModeSwitchGivesAFreshViewAFocusChangeTheSameOne) {
    auto* first = qobject_cast<TreemapView*>(host->contentView());
    ASSERT_NE(first, nullptr);
    // Brings the first view to revision 1, which is what tells it from a fresh one further down.
    first->flushRebuild();
    EXPECT_EQ(first->revision(), 1);

    model->navigation().drill(node("docs"));
    EXPECT_EQ(host->contentView(), first);
    EXPECT_EQ(first->focusNode(), node("docs"));

    model->navigation().setVizMode(VizMode::bars);
    model->navigation().setVizMode(VizMode::treemap);
    auto* second = qobject_cast<TreemapView*>(host->contentView());
    ASSERT_NE(second, nullptr);
    // A revision of 0 shows that this view has not laid out yet. Comparing the pointers would
    // prove less, because a new widget can get the address of a deleted one.
    EXPECT_EQ(second->revision(), 0);
    model->navigation().setVizMode(VizMode::sunburst);
    EXPECT_NE(qobject_cast<SunburstView*>(host->contentView()), nullptr);
}

TEST_F(VisualizationHostTest, PickerAndToggleWriteTheModel) {
    // Emits the picker's signal as a choice of its second segment would. Index 1 is depth, and
    // index 2, checked below, is size.
    emit host->colorPicker()->segmentChosen(1);
    EXPECT_EQ(model->mirrors().colorMode(), ColorMode::depth);
    // The other direction: a change made in the model moves the picker.
    model->mirrors().setColorMode(ColorMode::size);
    EXPECT_EQ(host->colorPicker()->currentIndex(), 2);

    // The starting state is read, not assumed, so the test holds whichever way the labels are set
    // at first.
    const bool labels = model->mirrors().showLabels();
    host->labelsToggle()->click();
    EXPECT_EQ(model->mirrors().showLabels(), !labels);
    model->mirrors().setShowLabels(labels);
    EXPECT_EQ(host->labelsToggle()->isChecked(), labels);
}

TEST_F(VisualizationHostTest, AStartingScanLetsGoOfTheTree) {
    // A layout and a hover come first, so that the view has had every chance to hold on to nodes
    // of the tree.
    qobject_cast<TreemapView*>(host->contentView())->flushRebuild();
    hover(host->contentView(), QPointF(50, 50));
    // Watches the root without keeping it alive. The fixture's own reference has to go too, or the
    // tree could never be released.
    std::weak_ptr<const FileNode> watched = root;
    root.reset();
    // The folder need not exist, since it is the start of the scan that counts: the host has
    // dropped its view by the time this call returns.
    model->scanRoad().scan(ScanTarget::folder("/nonexistent-tarnwick-folder"));
    EXPECT_EQ(host->contentView(), nullptr);
    // The model lets the old result go off the GUI thread.
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
}

}  // namespace
}  // namespace tarnwick
