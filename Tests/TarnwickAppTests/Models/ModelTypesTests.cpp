/*
 * Checks the value types and small observable models behind the workspace: enumeration tables,
 * lookups from stored text and JSON, equality of scan targets and scan states, and the change
 * signals of the progress and hover models. The table tests flatten rows into strings and compare
 * whole lists, so a missing, reordered or reworded row fails in one place. The signal tests attach
 * a QSignalSpy before the first change, set the same value twice and count, which shows that a
 * repeat is silent. Tests share no objects and can run in any order.
 */
#include "Tarnwick/Models/ModelTypes.h"

#include "Support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Every case of the four enumerations, with its raw value and texts, in
// declaration order.
TEST(WorkspaceEnumerationsTest, CasesRawValuesAndTextsInDeclarationOrder) {
    // Joins the four texts of a row with bars, so one list comparison covers row count, order and
    // wording together. A text that is empty leaves its bar behind: "depth|Depth||" has neither
    // symbol nor description.
    const auto rows = [](auto table) {
        std::vector<std::string> out;
        for (const auto& info : table) {
            out.push_back(std::string(info.rawValue) + "|" + std::string(info.title) + "|" +
                          std::string(info.symbolName) + "|" + std::string(info.description));
        }
        return out;
    };
    EXPECT_EQ(rows(caseTable<VizMode>()),
              (std::vector<std::string>{
                  "treemap|Treemap|square.grid.2x2.fill|Every file as a rectangle, sized by bytes",
                  "sunburst|Sunburst|circle.circle.fill|Rings radiating out from the scan root",
                  "icicle|Icicle|square.stack.3d.down.right|Depth top to bottom, size left to right",
                  "bars|Bars|chart.bar.doc.horizontal.fill|The biggest items, ranked",
                  "table|Table|list.bullet.rectangle|Sortable columns, keyboard friendly",
                  "folders|Folders|rectangle.split.3x1|Browse folder by folder, sized as you go"}));
    EXPECT_EQ(rows(caseTable<WorkspaceTab>()),
              (std::vector<std::string>{"explore|Explore|square.grid.2x2.fill|",
                                        "spaceSavers|Space Savers|sparkles|",
                                        "duplicates|Duplicates|doc.on.doc.fill|",
                                        "applications|Applications|app.badge|",
                                        "snapshots|Snapshots|clock.arrow.circlepath|",
                                        "monitor|Monitor|waveform.path.ecg|"}));
    EXPECT_EQ(rows(caseTable<ColorMode>()),
              (std::vector<std::string>{"category|Category||", "depth|Depth||", "size|Size||"}));
    EXPECT_EQ(rows(caseTable<BarsScope>()),
              (std::vector<std::string>{"children|Children||", "largestFiles|Largest files||",
                                        "largestFolders|Largest folders||"}));
    // Each table is indexed by its case, which the accessors rely on.
    for (const auto& info : caseTable<WorkspaceTab>()) {
        EXPECT_EQ(rawValue(info.value), info.rawValue);
    }
    // Symbols need not be unique across enumerations: the Explore tab and the treemap share
    // square.grid.2x2.fill.
    EXPECT_EQ(symbolName(WorkspaceTab::explore), symbolName(VizMode::treemap));
}

// The tables are sized by the compiler's count of their cases, and a lookup
// by a case reads that case's own row.
static_assert(kVizModeCount == 6 && kWorkspaceTabCount == 6);
// A case added to an enumeration changes its count and stops the build here, a reminder to extend
// the expected lists above as well.
static_assert(kColorModeCount == 3 && kBarsScopeCount == 3);

TEST(WorkspaceEnumerationsTest, EveryCaseLooksUpItsOwnRow) {
    // Compares addresses, not contents: the lookup has to return a reference into the table
    // itself, so a copied row with equal texts would fail.
    for (const auto& info : caseTable<VizMode>()) EXPECT_EQ(&caseInfo(info.value), &info);
    for (const auto& info : caseTable<BarsScope>()) EXPECT_EQ(&caseInfo(info.value), &info);
}

#ifndef NDEBUG
// Built only without NDEBUG, because the lookup's check is expected to stop debug builds alone.
TEST(WorkspaceEnumerationsDeathTest, ALookupByAValueOfNoCaseStopsADebugBuild) {
    // The threadsafe style runs the test binary again for the dying statement instead of
    // continuing straight from a fork, which matters once other threads exist in the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ColorMode has three cases, so 7 lies outside its table. The second argument is a pattern
    // searched for in the error output, so dying for some other reason does not pass.
    EXPECT_DEATH((void)caseInfo(static_cast<ColorMode>(7)), "no case");
}
#endif

// The size modes' texts in each place they are chosen in, one row per mode
// in declaration order: the Settings window, the toolbar and the View menu
// read them from this table.
TEST(WorkspaceEnumerationsTest, SizeModeTextsInEveryPlace) {
    std::vector<std::string> rows;
    for (const SizeModeTexts& t : sizeModeTextTable()) {
        // As with the enumerations, the lookup must give back the very row being visited, which
        // ties the row's position to its mode.
        EXPECT_EQ(&sizeModeTexts(t.mode), &t);
        rows.push_back(std::string(rawValue(t.mode)) + "|" + std::string(t.settingsLabel) + "|" +
                       std::string(t.toolbarEntry) + "|" + std::string(t.toolbarHelp) + "|" +
                       std::string(t.menuTitle));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "apparent|Logical (apparent)|Show Logical Size|Showing logical size|Logical Size",
                        "allocated|Size on Disk|Show Size on Disk|Showing size on disk|Size on Disk",
                        "reclaimable|Reclaimable|Show Reclaimable Size|Showing space that would be freed|Reclaimable",
                    }));
}

// A lookup takes the raw value letter for letter: titles, other casing and added spaces find
// nothing, and neither does an empty text.
TEST(WorkspaceEnumerationsTest, RawValueLookupIsExact) {
    struct Case {
        std::string text;
        // One flag per enumeration, telling whether the text is a raw value there. The first four
        // rows also show that a text of one enumeration is unknown to the other three.
        bool vizMode, workspaceTab, colorMode, barsScope;
    };
    const Case cases[] = {
        {"treemap", true, false, false, false},
        {"spaceSavers", false, true, false, false},
        {"size", false, false, true, false},
        {"largestFolders", false, false, false, true},
        {"Treemap", false, false, false, false},       // a title
        {"Space Savers", false, false, false, false},  // a title
        {"spacesavers", false, false, false, false},   // case differs
        {" treemap", false, false, false, false},      // spacing differs
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        // Names the text in a failure message, since the four checks below look the same for all
        // rows.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fromRawValue<VizMode>(c.text).has_value(), c.vizMode);
        EXPECT_EQ(fromRawValue<WorkspaceTab>(c.text).has_value(), c.workspaceTab);
        EXPECT_EQ(fromRawValue<ColorMode>(c.text).has_value(), c.colorMode);
        EXPECT_EQ(fromRawValue<BarsScope>(c.text).has_value(), c.barsScope);
    }
    // The flags above only tell that something was found; this pins down which case it is.
    EXPECT_EQ(fromRawValue<WorkspaceTab>("spaceSavers"), WorkspaceTab::spaceSavers);
}

// JSON decoding is strict, and throws for a title such as "Treemap" as well as for a number.
// Reading a stored colour mode is lenient instead: "rainbow" becomes category, so an unknown
// setting does not raise an error.
TEST(WorkspaceEnumerationsTest, CodedAsRawValueAndDecodingAnUnknownTextFails) {
    EXPECT_EQ(nlohmann::json(VizMode::icicle), nlohmann::json("icicle"));
    EXPECT_EQ(nlohmann::json("monitor").get<WorkspaceTab>(), WorkspaceTab::monitor);
    EXPECT_EQ(nlohmann::json("depth").get<ColorMode>(), ColorMode::depth);
    EXPECT_THROW((void)nlohmann::json("Treemap").get<VizMode>(), nlohmann::json::exception);
    EXPECT_THROW((void)nlohmann::json(3).get<ColorMode>(), nlohmann::json::exception);
    EXPECT_EQ(colorModeFromStored("size"), ColorMode::size);
    EXPECT_EQ(colorModeFromStored("rainbow"), ColorMode::category);
}

TEST(ScanTargetTest, EqualityByKindAndPath) {
    EXPECT_EQ(ScanTarget::home(), ScanTarget::home());
    EXPECT_EQ(ScanTarget::fullMac(), ScanTarget::fullMac());
    EXPECT_NE(ScanTarget::home(), ScanTarget::fullMac());
    EXPECT_EQ(ScanTarget::folder("/a"), ScanTarget::folder("/a"));
    EXPECT_NE(ScanTarget::folder("/a"), ScanTarget::folder("/b"));
    // The same path under another kind is another target, so comparing paths alone would not do.
    EXPECT_NE(ScanTarget::folder("/a"), ScanTarget::volume("/a"));
    EXPECT_EQ(ScanTarget::volume("/mnt/x"), ScanTarget::volume("/mnt/x"));
}

TEST(ScanStateTest, CompleteStatesAreEqualByTheirScansSerial) {
    testing::TreeBuilder builder("/r");
    builder.file("a", 1);
    auto result = std::make_shared<const ScanResult>(builder.buildResult());
    // Copying the result makes a second object at another address that keeps the serial. Equality
    // that compared the pointers would fail on this pair.
    auto copy = std::make_shared<const ScanResult>(*result);  // same scan, same serial
    testing::TreeBuilder other("/r");
    // A second build for the same root path gets a serial of its own, so the two complete states
    // differ although both scans are of "/r".
    auto otherResult = std::make_shared<const ScanResult>(other.buildResult());

    EXPECT_EQ(ScanState(), ScanState::idle());
    EXPECT_EQ(ScanState::complete(result), ScanState::complete(copy));
    EXPECT_NE(ScanState::complete(result), ScanState::complete(otherResult));
    EXPECT_EQ(ScanState::failed("x"), ScanState::failed("x"));
    EXPECT_NE(ScanState::failed("x"), ScanState::failed("y"));
    EXPECT_NE(ScanState::scanning(), ScanState::idle());
}

TEST(ScanProgressModelTest, EmitsOnlyOnARealChangeAndResets) {
    ScanProgressModel model;
    QSignalSpy progressSpy(&model, &ScanProgressModel::progressChanged);
    QSignalSpy indeterminateSpy(&model, &ScanProgressModel::isIndeterminateChanged);
    // The model starts out indeterminate, which is why the first setIndeterminate(false) below
    // counts as a change.
    EXPECT_TRUE(model.isIndeterminate());

    ScanProgress progress;
    progress.fileCount = 3;
    progress.currentPath = "/r/a";
    model.setProgress(progress);
    // The second call passes an equal value and must stay silent, leaving the count at 1.
    model.setProgress(progress);
    model.setIndeterminate(false);
    model.setIndeterminate(false);
    EXPECT_EQ(progressSpy.count(), 1);
    EXPECT_EQ(indeterminateSpy.count(), 1);

    // Both properties differ from their defaults at this point, so the reset emits one more signal
    // for each and the counts go from 1 to 2.
    model.reset();
    EXPECT_EQ(model.progress(), ScanProgress{});
    EXPECT_TRUE(model.progress().currentPath.empty());
    EXPECT_FALSE(model.progress().isFinished);
    EXPECT_TRUE(model.isIndeterminate());
    EXPECT_EQ(progressSpy.count(), 2);
    EXPECT_EQ(indeterminateSpy.count(), 2);
}

TEST(HoverModelTest, NodeChangesByIdentityAndPointByValue) {
    testing::TreeBuilder builder("/r");
    builder.file("a", 1);
    const NodeRef root = builder.build();
    const NodeRef a = testing::nodeAt(root, "a");
    // A separate NodeRef object naming the node that a names. Setting it after a must emit
    // nothing, because the model compares which node is meant and not which reference was passed.
    const NodeRef sameA(root, a.get());  // another reference to the same node

    HoverModel hover;
    QSignalSpy nodeSpy(&hover, &HoverModel::nodeChanged);
    QSignalSpy pointSpy(&hover, &HoverModel::pointChanged);
    hover.setNode(a);
    hover.setNode(sameA);
    hover.setPoint(QPointF(1, 2));
    // A newly made point with equal coordinates is no change.
    hover.setPoint(QPointF(1, 2));
    EXPECT_EQ(nodeSpy.count(), 1);
    EXPECT_EQ(pointSpy.count(), 1);

    hover.clear();
    // The second clear finds neither node nor point left to drop, so both counts stop at 2: one
    // for setting, one for clearing.
    hover.clear();
    EXPECT_EQ(hover.node(), nullptr);
    EXPECT_FALSE(hover.point().has_value());
    EXPECT_EQ(nodeSpy.count(), 2);
    EXPECT_EQ(pointSpy.count(), 2);
}

}  // namespace
}  // namespace tarnwick
