// The sidebar: its sections following the model, the scan and volume rows'
// calls, the tab rows' write rule, the Explore badge, the storage figures, the
// Trash row and Empty, the highlight filters, the recent scans and the footer.
#include "Tarnwick/Views/Shell/SidebarView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "AppSupport/FakeClock.h"
#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/ModelInputs.h"
#include "AppSupport/QuietModel.h"
#include "Support/FakeDirectorySource.h"
#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/DonutGauge.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Pill.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Shell/SidebarStorage.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kGB = 1'000'000'000;

// An internal ext4 volume.
VolumeInfo volume(std::string name, std::string path, std::int64_t total, std::int64_t available) {
    VolumeInfo v = testing::volumeAt(std::move(path), total, available);
    v.name = std::move(name);
    v.isInternal = true;
    v.fileSystemType = "ext4";
    return v;
}

// A read-only network share of the file-system type `type`.
VolumeInfo networkShare(std::string name, std::string path, std::int64_t total, std::int64_t available,
                        std::string type) {
    VolumeInfo v = volume(std::move(name), std::move(path), total, available);
    v.isNetwork = true;
    v.isReadOnly = true;
    v.isInternal = false;
    v.fileSystemType = std::move(type);
    return v;
}

ScanHistoryEntry historyEntry(std::string root, std::int64_t size, Date date) {
    ScanHistoryEntry entry;
    entry.id = platform::randomUuid();
    entry.rootPath = std::move(root);
    entry.totalSize = size;
    entry.date = date;
    return entry;
}

QStringList texts(const std::vector<SidebarRow*>& rows) {
    QStringList out;
    for (SidebarRow* row : rows) out << row->text();
    return out;
}

// What the fixture's model starts from.
struct World {
    std::vector<VolumeInfo> volumes;
    std::optional<VolumeInfo> boot;
    TrashSummary trash;
    std::vector<ScanHistoryEntry> history;
    FullDiskAccessStatus access = FullDiskAccessStatus::granted;
};

class SidebarTest : public ::testing::Test {
  protected:
    ~SidebarTest() override {
        sidebar.reset();
        if (model) model->shutDown();
    }

    // Makes the model over `world` and the sidebar at once, then waits until
    // the model has published the volumes and the Trash it read in the
    // background, so the sidebar also shows that it follows them.
    void build(World world) {
        *reading = VolumeReading{world.volumes, world.boot};
        *trash = world.trash;
        model = testing::makeQuietModel([reading = reading] { return *reading; }, [trash = trash] { return *trash; },
                                        [&](AppModel::Services& services) {
                                            services.historyStore = std::make_shared<testing::FixedHistory>(world.history);
                                            services.fullDiskAccessProbe = [access = world.access] {
                                                return access;
                                            };
                                            services.clock = clock;
                                            services.presenter = presenter;
                                            // Scans started by the rows read nothing from the disk.
                                            services.scanner = DiskScanner(testing::FakeDirectorySource().factory());
                                            services.emptyTrashAction =
                                                [this](std::function<void(EmptyTrashResult)> done) {
                                                    ++emptyRequests;
                                                    pendingEmpty = std::move(done);
                                                };
                                        });
        sidebar.reset();
        context = {};
        context.model = model.get();
        context.fileActions = fileActions;
        CommandContext commandContext;
        commandContext.app = &context;
        commands = std::make_unique<AppCommands>(std::move(commandContext));
        context.commands = commands.get();
        sidebar = std::make_unique<SidebarView>(context);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model->environment().volumes() == world.volumes &&
                       model->environment().bootVolume() == world.boot &&
                       model->environment().trashSummary() == world.trash;
            },
            5000));
    }

    // Presses a row and returns the target the model was asked to scan.
    OptionalScanTarget press(QAbstractButton* row) {
        row->click();
        OptionalScanTarget target = model->scanRoad().scanTarget();
        model->scanRoad().cancelScan();
        return target;
    }

    // What the model's background reads answer; a test may change them and refresh.
    std::shared_ptr<VolumeReading> reading = std::make_shared<VolumeReading>();
    std::shared_ptr<TrashSummary> trash = std::make_shared<TrashSummary>();
    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    // The file actions the view is built with; null: none.
    std::shared_ptr<FileActions> fileActions;
    std::unique_ptr<AppModel> model;
    // The view's context and the command table over it, as the composition
    // root makes them.
    AppContext context;
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<SidebarView> sidebar;
    int emptyRequests = 0;
    std::function<void(EmptyTrashResult)> pendingEmpty;
};

World everything() {
    World world;
    VolumeInfo root = volume("Root", "/", 500 * kGB, 200 * kGB);
    root.isRootVolume = true;
    VolumeInfo share = networkShare("share", "/mnt/share", 4000 * kGB, 1000 * kGB, "nfs4");
    world.volumes = {root, share};
    world.boot = root;
    // A sparse item: 2 GB long, 1.5 KB on disk. The row shows what emptying frees.
    world.trash = TrashSummary({"/t"}, 3, 2'000'000'000, 1500, std::nullopt);
    world.history = {historyEntry("/home/u/Projects", 2 * kGB, testing::FakeClock::defaultStart())};
    return world;
}

// ---------------------------------------------------------------------------
// Sections

TEST_F(SidebarTest, WithNothingKnownTheListHoldsScanWorkspaceAndHighlight) {
    build(World{});
    EXPECT_EQ(sidebar->presentSections(), (QStringList{"scanSection", "workspaceSection", "highlightSection"}));
    EXPECT_EQ(texts(sidebar->scanRows()), (QStringList{"Scan Home", "Scan Full Computer", "Choose Folder…"}));
    QStringList tabs;
    for (const auto& info : caseTable<WorkspaceTab>()) tabs << sidebar->tabRow(info.value)->title();
    EXPECT_EQ(tabs, (QStringList{"Explore", "Space Savers", "Duplicates", "Applications", "Snapshots", "Monitor"}));
    EXPECT_EQ(sidebar->tabRow(WorkspaceTab::monitor)->symbolView()->symbol(), "waveform.path.ecg");
    EXPECT_EQ(sidebar->exploreBadgeText(), QString());
    EXPECT_EQ(sidebar->filterCountText(), QString());
    EXPECT_FALSE(sidebar->filtersExpanded());
    EXPECT_FALSE(sidebar->recentsExpanded());
    // The footer stays, below the list.
    EXPECT_EQ(sidebar->fullDiskAccessText(), "Full Disk Access granted");
    EXPECT_TRUE(sidebar->fullDiskAccessPill()->isHidden());
}

TEST_F(SidebarTest, WithEverythingKnownEverySectionAppearsInOrder) {
    build(everything());
    EXPECT_EQ(sidebar->presentSections(),
              (QStringList{"scanSection", "volumesSection", "workspaceSection", "storageSection",
                           "highlightSection", "recentsSection"}));
    ASSERT_EQ(sidebar->volumeRows().size(), 2u);
    EXPECT_EQ(sidebar->volumeRows()[0]->text(), "Root");
    EXPECT_EQ(sidebar->volumeRows()[1]->text(), "share");
    EXPECT_EQ(sidebar->recentRows().size(), 1u);
    EXPECT_EQ(sidebar->storage()->trashText(), "3 items · 1.5 KB");
    // The ring starts at the volume's fraction; only later changes animate.
    EXPECT_DOUBLE_EQ(sidebar->storage()->gauge()->shownFraction(), 0.6);
    EXPECT_EQ(sidebar->storage()->percentText(), "60%");
    // Linux has no purgeable space: Used, Available and Total only.
    EXPECT_EQ(sidebar->storage()->shownFigures(), (QStringList{"Used", "Available", "Total"}));
    sidebar->storage()->setShowsPurgeable(true);
    EXPECT_EQ(sidebar->storage()->shownFigures(), (QStringList{"Used", "Available", "Purgeable", "Total"}));
}

TEST_F(SidebarTest, SectionsComeAndGoWithTheirMembers) {
    build(World{});
    const World full = everything();
    *reading = VolumeReading{full.volumes, full.boot};
    *trash = full.trash;
    model->environment().refreshVolumes();
    model->environment().refreshTrashSummary();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->presentSections().size() == 5; }, 5000));
    EXPECT_EQ(sidebar->presentSections(),
              (QStringList{"scanSection", "volumesSection", "workspaceSection", "storageSection",
                           "highlightSection"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->storage()->trashText() == "3 items · 1.5 KB"; }, 5000));

    *reading = VolumeReading{};
    model->environment().refreshVolumes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->presentSections().size() == 3; }, 5000));
    EXPECT_TRUE(sidebar->volumeRows().empty());
}

// ---------------------------------------------------------------------------
// Scan and volume rows

// A network volume's bar takes a label colour, which follows the palette
// from light to dark and back.
TEST(VolumeRowPalette, ANetworkVolumesBarFollowsThePalette) {
    VolumeInfo share = volume("share", "/mnt/share", 100 * kGB, 40 * kGB);
    share.isNetwork = true;
    share.isInternal = false;
    QWidget pane;
    auto* row = new VolumeRow(share, &pane);
    for (const QPalette& palette : {darkPalette(), lightPalette(), darkPalette()}) {
        pane.setPalette(palette);
        EXPECT_EQ(row->bar()->color(), volumeBarColor(share, row->palette()));
    }
    EXPECT_NE(volumeBarColor(share, darkPalette()), volumeBarColor(share, lightPalette()));
}

// Counts the paint events a widget receives, and whether the row was
// highlighted at its last paint.
class PaintCount : public QObject {
  public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool highlightedAtLastPaint = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++paints;
            if (auto* row = qobject_cast<SidebarRow*>(widget_)) highlightedAtLastPaint = row->isHighlighted();
        }
        return false;
    }

  private:
    QWidget* widget_;
};

// A press or a click on a row paints nothing at once (QAbstractButton's
// own repaint paints every region of the window waiting for a paint, in the
// event's turn): what waits is painted with the window's next paint, and the
// row with it, as its click left it.
TEST(SidebarRowPress, APressOrClickPaintsNothingAtOnceAndTheRowWithTheNextPaint) {
    struct Case {
        const char* name;
        std::function<void(SidebarRow*)> press;
        std::function<void(SidebarRow*)> release;
    };
    const Case cases[] = {
        {"mouse",
         [](SidebarRow* row) { QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center()); },
         [](SidebarRow* row) { QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center()); }},
        {"space key", [](SidebarRow* row) { QTest::keyPress(row, Qt::Key_Space); },
         [](SidebarRow* row) { QTest::keyRelease(row, Qt::Key_Space); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(240, 120);
        auto* column = new QVBoxLayout(&window);
        auto* row = new SymbolTitleRow("folder", QStringLiteral("Space Savers"), Theme::accentStart(), &window);
        auto* waiting = new QWidget(&window);
        waiting->setMinimumHeight(40);
        column->addWidget(row);
        column->addWidget(waiting);
        int clicks = 0;
        QObject::connect(row, &QAbstractButton::clicked, row, [&] {
            ++clicks;
            row->setHighlighted(true);
        });
        PaintCount waitingPaints(waiting);
        PaintCount rowPaints(row);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return waitingPaints.paints > 0 && rowPaints.paints > 0; }, 5000));
        row->setFocus();

        waiting->update();
        const int waitingBefore = waitingPaints.paints;
        const int rowBefore = rowPaints.paints;
        c.press(row);
        EXPECT_TRUE(row->isDown());
        EXPECT_EQ(waitingPaints.paints, waitingBefore);
        EXPECT_EQ(rowPaints.paints, rowBefore);
        c.release(row);
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(row->isDown());
        EXPECT_EQ(waitingPaints.paints, waitingBefore);
        EXPECT_EQ(rowPaints.paints, rowBefore);

        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return waitingPaints.paints > waitingBefore && rowPaints.paints > rowBefore; }, 5000));
        EXPECT_TRUE(rowPaints.highlightedAtLastPaint);
        EXPECT_TRUE(row->updatesEnabled());
    }
}

TEST_F(SidebarTest, ScanRowsAndVolumeRowsAskTheModelToScan) {
    build(everything());
    EXPECT_EQ(press(sidebar->scanRows()[0]), ScanTarget::home());
    EXPECT_EQ(press(sidebar->scanRows()[1]), ScanTarget::fullMac());
    EXPECT_EQ(press(sidebar->volumeRows()[1]), ScanTarget::volume("/mnt/share"));

    presenter->script({std::optional<std::string>("/picked")});
    sidebar->scanRows()[2]->click();
    testing::FakePresenter::deliver();
    ASSERT_EQ(presenter->requests().size(), 1u);
    EXPECT_EQ(presenter->requests()[0].kind, testing::FakePresenter::Request::Kind::folderPanel);
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder("/picked"));
    model->scanRoad().cancelScan();
}

TEST_F(SidebarTest, VolumeRowsShowCaptionBarColourAndHelpText) {
    VolumeInfo plain = volume("data", "/data", 100 * kGB, 60 * kGB);
    VolumeInfo readOnly = volume("iso", "/media/iso", 100 * kGB, 20 * kGB);
    readOnly.isReadOnly = true;
    VolumeInfo networkReadOnly = networkShare("share", "/mnt/share", 100 * kGB, 90 * kGB, "cifs");
    VolumeInfo empty = volume("zero", "/zero", 0, 0);
    VolumeInfo overfull = volume("odd", "/odd", 10 * kGB, 20 * kGB);

    World world;
    world.volumes = {plain, readOnly, networkReadOnly, empty, overfull};
    build(world);
    const QPalette palette = sidebar->palette();

    struct Case {
        const char* caption;  // "" for none
        QColor bar;
        double fraction;
        QColor symbol;
        QString toolTip;
        QString usage;
    };
    const QColor secondaryBar = withOpacity(style::secondary(palette), 0.55);
    const Case cases[] = {
        {"", Theme::safe(), 0.4, Theme::accentEnd(), "/data", "40 GB of 100 GB used"},
        {"Read-only", Theme::danger(), 0.8, Theme::accentEnd(), "/media/iso", "80 GB of 100 GB used"},
        {"Network", secondaryBar, 0.1, style::secondary(palette), "/mnt/share — network share (cifs)",
         "10 GB of 100 GB used"},
        {"", Theme::safe(), 0.0, Theme::accentEnd(), "/zero", "0 of 0 used"},
        {"", Theme::safe(), 0.0, Theme::accentEnd(), "/odd", "0 of 10 GB used"},
    };
    ASSERT_EQ(sidebar->volumeRows().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        VolumeRow* row = sidebar->volumeRows()[i];
        const Case& c = cases[i];
        if (*c.caption) {
            ASSERT_NE(row->captionPill(), nullptr);
            EXPECT_EQ(row->captionPill()->text(), c.caption);
        } else {
            EXPECT_EQ(row->captionPill(), nullptr);
        }
        EXPECT_EQ(row->bar()->color(), c.bar);
        EXPECT_DOUBLE_EQ(row->bar()->fraction(), c.fraction);
        EXPECT_EQ(row->bar()->barHeight(), 4);
        EXPECT_EQ(row->symbolView()->symbolColor(), c.symbol);
        EXPECT_EQ(row->toolTip(), c.toolTip);
        EXPECT_EQ(row->usageText(), c.usage);
        // The labels inside a row draw in their tones, not in the button text colour.
        const auto labels = row->findChildren<style::Label*>();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[1]->palette().color(labels[1]->foregroundRole()), style::tertiary(palette));
    }
    EXPECT_EQ(sidebar->volumeRows()[2]->symbolView()->symbol(), "externaldrive.connected.to.line.below.fill");
    EXPECT_EQ(sidebar->volumeRows()[0]->symbolView()->symbol(), "internaldrive.fill");
}

// A free-space change updates the rows in place: the row with keyboard focus
// keeps it. A change in the set of volumes makes the rows anew.
TEST_F(SidebarTest, AFreeSpaceChangeKeepsTheRowsAndTheirFocus) {
    World world;
    world.volumes = {volume("data", "/data", 100 * kGB, 60 * kGB), volume("iso", "/media/iso", 100 * kGB, 20 * kGB)};
    build(world);
    sidebar->show();
    QApplication::setActiveWindow(sidebar.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
    const std::vector<VolumeRow*> before = sidebar->volumeRows();
    before[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(before[1]->hasFocus());

    VolumeInfo iso = world.volumes[1];
    iso.availableCapacity = 10 * kGB;
    iso.availableForImportantUsage = 10 * kGB;
    iso.isReadOnly = true;
    *reading = VolumeReading{{world.volumes[0], iso}, std::nullopt};
    model->environment().refreshVolumes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->volumeRows()[1]->usageText() == "90 GB of 100 GB used"; },
                                5000));
    // The same rows (made anew they would be other objects, the old ones gone).
    ASSERT_EQ(sidebar->volumeRows(), before);
    EXPECT_TRUE(before[1]->hasFocus());
    EXPECT_DOUBLE_EQ(before[1]->bar()->fraction(), 0.9);
    EXPECT_EQ(before[1]->bar()->color(), Theme::danger());
    ASSERT_NE(before[1]->captionPill(), nullptr);
    EXPECT_EQ(before[1]->captionPill()->text(), "Read-only");
    EXPECT_EQ(before[1]->volume(), iso);

    // Another volume set: new rows, in the model's order, pressing their own volumes.
    *reading = VolumeReading{{iso, volume("usb", "/media/usb", 10 * kGB, 5 * kGB)}, std::nullopt};
    model->environment().refreshVolumes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->volumeRows()[0]->volume().path == "/media/iso"; }, 5000));
    ASSERT_EQ(sidebar->volumeRows().size(), 2u);
    EXPECT_EQ(sidebar->volumeRows()[0]->text(), "iso");
    EXPECT_EQ(sidebar->volumeRows()[1]->text(), "usb");
    EXPECT_EQ(press(sidebar->volumeRows()[1]), ScanTarget::volume("/media/usb"));
}

// ---------------------------------------------------------------------------
// Workspace

TEST_F(SidebarTest, TabRowsFollowTheWriteRule) {
    build(World{});
    QSignalSpy changes(&model->navigation(), &NavigationModel::tabChanged);
    auto highlighted = [&] {
        QStringList out;
        for (const auto& info : caseTable<WorkspaceTab>()) {
            if (sidebar->tabRow(info.value)->isHighlighted()) out << sidebar->tabRow(info.value)->title();
        }
        return out;
    };
    EXPECT_EQ(highlighted(), QStringList{"Explore"});

    // Another row: written, and it becomes the highlighted row.
    QTest::mouseClick(sidebar->tabRow(WorkspaceTab::duplicates), Qt::LeftButton);
    EXPECT_EQ(model->navigation().tab(), WorkspaceTab::duplicates);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(highlighted(), QStringList{"Duplicates"});

    // The current tab's row: nothing written.
    QTest::mouseClick(sidebar->tabRow(WorkspaceTab::duplicates), Qt::LeftButton);
    // Deselecting the selected row (a Ctrl-click) is ignored; the row stays highlighted.
    QTest::mouseClick(sidebar->tabRow(WorkspaceTab::duplicates), Qt::LeftButton, Qt::ControlModifier);
    sidebar->selectTab(std::nullopt);
    EXPECT_EQ(model->navigation().tab(), WorkspaceTab::duplicates);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(highlighted(), QStringList{"Duplicates"});

    // A Ctrl-click on another row selects it; a change in the model moves the highlight.
    QTest::mouseClick(sidebar->tabRow(WorkspaceTab::snapshots), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(model->navigation().tab(), WorkspaceTab::snapshots);
    model->navigation().setTab(WorkspaceTab::monitor);
    EXPECT_EQ(highlighted(), QStringList{"Monitor"});
}

TEST_F(SidebarTest, ExploreBadgeCountsQueuedPathsWithoutNestedOnes) {
    build(World{});
    const std::string home = testing::testHome().toStdString();
    model->cleanup().enqueueURLs({FileURL{home + "/proj", true}, FileURL{home + "/proj/a.bin", false}});
    EXPECT_EQ(sidebar->exploreBadgeText(), "1");
    model->cleanup().enqueueURLs({FileURL{home + "/other", true}});
    EXPECT_EQ(sidebar->exploreBadgeText(), "2");
    model->cleanup().clearQueue();
    EXPECT_EQ(sidebar->exploreBadgeText(), QString());
}

// ---------------------------------------------------------------------------
// Storage and the Trash

TEST_F(SidebarTest, StorageShowsTheStartupVolumeFigures) {
    struct Case {
        std::int64_t total, available, important;
        QString percent;
        QColor color;
        QString used, availableText, purgeable;
    };
    const Case cases[] = {
        {100 * kGB, 51 * kGB, 61 * kGB, "49%", Theme::safe(), "49 GB", "61 GB", "10 GB"},
        {100 * kGB, 50 * kGB, 50 * kGB, "50%", Theme::warning(), "50 GB", "50 GB", "0"},
        {100 * kGB, 31 * kGB, 31 * kGB, "69%", Theme::warning(), "69 GB", "31 GB", "0"},
        {100 * kGB, 30 * kGB, 30 * kGB, "70%", Theme::danger(), "70 GB", "30 GB", "0"},
        {100 * kGB, 0, 0, "100%", Theme::danger(), "100 GB", "0", "0"},
        // No capacity: no division by zero.
        {0, 0, 0, "0%", Theme::safe(), "0", "0", "0"},
        // More available than total: used is 0, never negative.
        {10 * kGB, 20 * kGB, 20 * kGB, "0%", Theme::safe(), "0", "20 GB", "0"},
        // Less for important use than available: purgeable is 0.
        {100 * kGB, 40 * kGB, 30 * kGB, "60%", Theme::warning(), "60 GB", "30 GB", "0"},
        // A sliver above 0 reads 1 %, rounded up as df's Use%.
        {1'000'000 * kGB, 1'000'000 * kGB - 1, 1'000'000 * kGB - 1, "1%", Theme::safe(), "1 B", "1000 TB",
         "0"},
    };
    StorageSummary storage(volume("Root", "/", 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent.toStdString() + " " + c.used.toStdString());
        VolumeInfo v = volume("Root", "/", c.total, c.available);
        v.availableForImportantUsage = c.important;
        storage.setVolume(v);
        EXPECT_EQ(storage.percentText(), c.percent);
        EXPECT_EQ(storage.gaugeColor(), c.color);
        EXPECT_EQ(storage.figure("Used"), c.used);
        EXPECT_EQ(storage.figure("Available"), c.availableText);
        EXPECT_EQ(storage.figure("Purgeable"), c.purgeable);
        EXPECT_EQ(storage.figure("Total"), QString::fromStdString(ByteFormatter::compact(c.total)));
    }
}

// The figures as df shows them: the blocks reserved for root are neither
// used nor available, the gauge and its colour take used ÷ (used +
// available) unrounded, and only the percent text rounds up, as df's Use%.
TEST_F(SidebarTest, StorageReadsAsDfWithTheRootReserveLeftOut) {
    struct Case {
        std::int64_t total, available, reserved;
        QString percent;
        double fraction;
        QColor color;
        QString used;
    };
    const Case cases[] = {
        // total - available would read 50 % and the warning colour.
        {100 * kGB, 50 * kGB, 5 * kGB, "48%", 45.0 / 95.0, Theme::safe(), "45 GB"},
        // 36.8 of 102.3 usable: 35.97 %, shown as 36 %.
        {110 * kGB, 65'500'000'000, 7'700'000'000, "36%", 36.8 / 102.3, Theme::safe(), "37 GB"},
        // One byte used reads 1 %, not "<0.1%".
        {1'000 * kGB, 1'000 * kGB - 1, 0, "1%", 1.0 / (1'000.0 * kGB), Theme::safe(), "1 B"},
        // Only the reserve left: full.
        {100 * kGB, 0, 5 * kGB, "100%", 1.0, Theme::danger(), "95 GB"},
    };
    StorageSummary storage(volume("Root", "/", 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent.toStdString());
        VolumeInfo v = volume("Root", "/", c.total, c.available);
        v.reservedCapacity = c.reserved;
        storage.setVolume(v);
        EXPECT_EQ(storage.percentText(), c.percent);
        EXPECT_NEAR(storage.gauge()->fraction(), c.fraction, 1e-12);
        EXPECT_EQ(storage.gaugeColor(), c.color);
        EXPECT_EQ(storage.figure("Used"), c.used);
        EXPECT_EQ(storage.figure("Available"), QString::fromStdString(ByteFormatter::compact(c.available)));
        EXPECT_EQ(storage.figure("Total"), QString::fromStdString(ByteFormatter::compact(c.total)));

        VolumeRow row(v);
        EXPECT_NEAR(row.bar()->fraction(), c.fraction, 1e-12);
        EXPECT_EQ(row.usageText(), c.used + " of " + QString::fromStdString(ByteFormatter::compact(c.total)) +
                                       " used");
    }
}

TEST_F(SidebarTest, TrashRowCountsItemsAndEnablesEmptyOnlyWithItems) {
    // The size is what emptying frees: an item of 63 MB on disk whose file
    // keeps a name outside the Trash frees nothing, so the row reads what the
    // rest frees, as the Trash card does.
    struct Case {
        std::int64_t items, size, reclaimable;
        QString text;
        bool enabled;
    };
    const Case cases[] = {
        {1, 2'500'000, 2'500'000, "1 item · 2.5 MB", true},
        {0, 0, 0, "0 items · 0", false},
        {12345, 7 * kGB, 7 * kGB, "12345 items · 7 GB", true},
        {2, 63'000'000, 8'000, "2 items · 8 KB", true},
    };
    for (const Case& c : cases) {
        World world = everything();
        world.trash = TrashSummary({"/t"}, c.items, c.size, c.size, c.reclaimable);
        build(world);
        EXPECT_EQ(sidebar->storage()->trashText(), c.text);
        EXPECT_EQ(sidebar->storage()->emptyButton()->text(), "Empty");
        EXPECT_EQ(sidebar->storage()->emptyButton()->isEnabled(), c.enabled);
        sidebar.reset();
        model.reset();
    }
}

TEST_F(SidebarTest, EmptyReadsEmptyingUntilTheModelReportsTheEnd) {
    build(everything());
    QPushButton* empty = sidebar->storage()->emptyButton();
    for (const EmptyTrashResult& outcome : {EmptyTrashResult::cancelled(), EmptyTrashResult::emptied(3),
                                            EmptyTrashResult::failed("busy")}) {
        SCOPED_TRACE(static_cast<int>(outcome.kind));
        const int before = emptyRequests;
        QTest::mouseClick(empty, Qt::LeftButton);
        EXPECT_EQ(emptyRequests, before + 1);
        EXPECT_TRUE(sidebar->isEmptyingTrash());
        EXPECT_EQ(empty->text(), "Emptying…");
        EXPECT_FALSE(empty->isEnabled());
        // A second press while the first runs asks nothing more.
        QTest::mouseClick(empty, Qt::LeftButton);
        EXPECT_EQ(emptyRequests, before + 1);
        // The model reports the end later: what is queued so far changes nothing.
        ASSERT_TRUE(testing::drainBackgroundWork());
        EXPECT_EQ(empty->text(), "Emptying…");
        ASSERT_TRUE(pendingEmpty);
        auto finish = std::move(pendingEmpty);
        pendingEmpty = nullptr;
        finish(outcome);
        EXPECT_FALSE(sidebar->isEmptyingTrash());
        EXPECT_EQ(empty->text(), "Empty");
        // The Trash still holds its items (the summary is unchanged here).
        EXPECT_TRUE(empty->isEnabled());
    }
}

TEST_F(SidebarTest, NoStartupVolumeMeansNoTrashRowEvenWithItems) {
    World world = everything();
    // Without "/" among the volumes the model knows no startup volume.
    world.volumes.erase(world.volumes.begin());
    world.boot.reset();
    build(world);
    EXPECT_FALSE(sidebar->presentSections().contains("storageSection"));
    EXPECT_TRUE(sidebar->presentSections().contains("volumesSection"));
}

// ---------------------------------------------------------------------------
// Highlight filters

TEST_F(SidebarTest, FilterTogglesWriteWholeSetsAndThePillFollowsTheSet) {
    build(World{});
    const auto& filters = HighlightFilter::all();
    ASSERT_EQ(sidebar->filterToggles().size(), filters.size());
    // Shown as written: an "&" in a title is no mnemonic.
    for (std::size_t i = 0; i < filters.size(); ++i)
        EXPECT_EQ(sidebar->filterToggles()[i]->text().replace("&&", "&").toStdString(), filters[i].title);
    EXPECT_TRUE(std::any_of(filters.begin(), filters.end(),
                            [](const HighlightFilter& f) { return f.title.find('&') != std::string::npos; }));
    for (QCheckBox* toggle : sidebar->filterToggles()) EXPECT_TRUE(toggle->shortcut().isEmpty());
    EXPECT_EQ(sidebar->filterCountText(), QString());

    QSignalSpy writes(&model->navigation(), &NavigationModel::enabledFiltersChanged);
    // Collapsed: the toggles are hidden, but the pill follows the set.
    sidebar->filterToggles()[0]->setChecked(true);
    sidebar->filterToggles()[3]->setChecked(true);
    EXPECT_EQ(model->navigation().enabledFilters(), (TextSet{filters[0].id, filters[3].id}));
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(sidebar->filterCountText(), "2");
    EXPECT_FALSE(sidebar->filtersExpanded());
    EXPECT_EQ(sidebar->filterCountPill()->look().fill, Theme::highlight());
    EXPECT_EQ(sidebar->filterCountPill()->look().fillOpacity, 1);
    EXPECT_EQ(sidebar->filterCountPill()->look().color, QColor(Qt::black));

    sidebar->filterToggles()[0]->setChecked(false);
    EXPECT_EQ(model->navigation().enabledFilters(), (TextSet{filters[3].id}));
    EXPECT_EQ(sidebar->filterCountText(), "1");

    // A change in the model moves the toggles, and they write nothing back.
    model->navigation().setEnabledFilters({filters[5].id, filters[6].id, filters[7].id});
    const int count = writes.count();
    EXPECT_TRUE(sidebar->filterToggles()[5]->isChecked());
    EXPECT_FALSE(sidebar->filterToggles()[3]->isChecked());
    EXPECT_EQ(sidebar->filterCountText(), "3");
    EXPECT_EQ(writes.count(), count);

    // The group opens and closes from its header.
    sidebar->findChild<DisclosureGroup*>()->header()->click();
    EXPECT_TRUE(sidebar->filtersExpanded());
    EXPECT_FALSE(sidebar->filterToggles()[0]->isHidden());
}

// ---------------------------------------------------------------------------
// Recent scans

TEST_F(SidebarTest, RecentScansListTheTwelveNewest) {
    World world;
    const Date now = testing::FakeClock::defaultStart();
    for (int i = 0; i < 13; ++i)
        world.history.push_back(historyEntry("/data/scan" + std::to_string(i), (i + 1) * kGB,
                                             now - std::chrono::hours(24 * i)));
    world.history[1].rootPath = "/";
    build(world);
    ASSERT_EQ(sidebar->recentRows().size(), 12u);
    EXPECT_EQ(sidebar->recentRows()[0]->toolTip(), "/data/scan0");
    EXPECT_EQ(sidebar->recentRows()[11]->toolTip(), "/data/scan11");
    for (SidebarRow* row : sidebar->recentRows()) EXPECT_NE(row->toolTip(), "/data/scan12");
    EXPECT_EQ(sidebar->recentRows()[0]->text(), "scan0");
    EXPECT_EQ(sidebar->recentRows()[1]->text(), "/");

    // The caption: compact size, a middle dot, the date relative to the clock's now.
    sidebar->setRecentsExpanded(true);
    auto captions = sidebar->recentRows()[2]->findChildren<style::Label*>();
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[1]->text().toStdString(),
              "3 GB · " + DateFormatting::relativeString(now - std::chrono::hours(48), now));
    EXPECT_EQ(captions[1]->text(), "3 GB · 2 days ago");

    EXPECT_EQ(press(sidebar->recentRows()[3]), ScanTarget::folder("/data/scan3"));
}

// ---------------------------------------------------------------------------
// Footer

TEST_F(SidebarTest, FullDiskAccessPillForEachStatus) {
    int helps = 0;
    FileActions::Services services;
    services.fullDiskAccessHelp = [&] { ++helps; };
    // The view reaches the access help through its context's file actions.
    fileActions = std::make_shared<FileActions>(services);
    struct Case {
        FullDiskAccessStatus status;
        QString text;
        std::string symbol;
        QColor color;
        bool enabled;
        // Shown only while access is missing: never on Linux, where it is granted.
        bool shown;
    };
    const Case cases[] = {
        {FullDiskAccessStatus::granted, "Full Disk Access granted", "checkmark.seal.fill", Theme::safe(), false,
         false},
        {FullDiskAccessStatus::denied, "Grant Full Disk Access", "lock.fill", Theme::warning(), true, true},
        {FullDiskAccessStatus::unknown, "Grant Full Disk Access", "lock.fill", Theme::warning(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        World world;
        world.access = c.status;
        build(world);
        Pill* pill = sidebar->fullDiskAccessPill();
        EXPECT_EQ(sidebar->fullDiskAccessText(), c.text);
        EXPECT_EQ(pill->symbol(), c.symbol);
        EXPECT_EQ(pill->look().color, c.color);
        EXPECT_EQ(pill->look().fill, c.color);
        EXPECT_EQ(pill->look().fillOpacity, 0.12);
        EXPECT_EQ(pill->isEnabled(), c.enabled);
        EXPECT_EQ(!pill->isHidden(), c.shown);
        const int before = helps;
        QTest::mouseClick(pill, Qt::LeftButton);
        EXPECT_EQ(helps, before + (c.enabled ? 1 : 0));
        sidebar.reset();
        model.reset();
    }
}

TEST_F(SidebarTest, VersionLineNamesTheApplicationVersionOrOneDotZero) {
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("2.3.4");
    EXPECT_EQ(SidebarView::versionText(), "Tarnwick 2.3.4");
    QCoreApplication::setApplicationVersion(QString());
    build(World{});
    EXPECT_EQ(sidebar->versionLine(), "Tarnwick 1.0.0");
    QCoreApplication::setApplicationVersion(saved);
}

}  // namespace
}  // namespace tarnwick
