#include "Tarnwick/Views/Applications/ApplicationsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>

#include <memory>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/QuietModel.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/ProcessControl.h"
#include "Tarnwick/Views/Applications/ApplicationDetailView.h"
#include "Tarnwick/Views/Applications/ApplicationListModel.h"
#include "Tarnwick/Views/Components/Badges.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"

namespace tarnwick {
namespace {

using testing::BlockingCalls;
using testing::flushGuiThread;
using testing::settle;
using namespace std::chrono_literals;

// Keeps the load's partial-results callback, so that a test can deliver an interim list while the
// load is still pending.
struct LoadCall {
    InstalledApps::PartialResults partial;
};

// Makes a record with no version, identifier or last use; tests that need those set them
// afterwards.
InstalledApp app(std::string name, std::string path, std::int64_t size = 0) {
    InstalledApp result;
    result.name = std::move(name);
    result.path = std::move(path);
    result.size = size;
    result.allocatedSize = size;  // as much on disk as it is long
    // With position 0, rfind can match only at the start, so this is a prefix test:
    // /System/Applications/Viewer.app is a system app and /A/Viewer.app is not.
    result.isSystemApp = result.path.rfind("/System/", 0) == 0;
    return result;
}

// Finds no process and signals none, so an uninstall in these tests meets no running app and
// leaves the machine's real processes alone.
class NeverRunning final : public ProcessControl {
  public:
    std::vector<pid_t> runningProcesses(const std::string&) override { return {}; }
    int signalAll(const std::string&, bool) override { return 0; }
};

class ApplicationsViewTest : public ::testing::Test {
  protected:
    // A pending load occupies a worker until the test answers it, so the pool needs more than one
    // thread for other work to go on meanwhile.
    void SetUp() override { pool.setMaxThreadCount(4); }
    // The view goes first because it refers to the models. Pool work can still call the services,
    // which capture this fixture, so the pool is drained while the members exist. The flush comes
    // last, to run what that work posted to the GUI thread. A worker still busy after 5 s fails
    // the test.
    void TearDown() override {
        view.reset();
        appModel.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // Wires the model and the view together but shows nothing, so no load starts yet. The app
    // model comes first because its clock is shared by the services and the context. Called by the
    // tests that need the view, before they touch `model` or `view`.
    void build() {
        appModel = testing::makeQuietModel();
        ApplicationsModel::Services services;
        services.home = "/home/tester";
        services.pool = &pool;
        services.clock = appModel->clock();
        services.presenter = presenter;
        services.processControl = std::make_shared<NeverRunning>();
        services.ownExecutable = "/usr/bin/tarnwick-app";
        services.loadApps = [this](const InstalledApps::TreeLookup&, const InstalledApps::PartialResults& partial,
                                   std::stop_token stop) { return loader.run(LoadCall{partial}, stop); };
        // The lock covers the lookup because a test fills `plans` on its own thread; tests that
        // write the map take the same mutex. A path with no entry gets a plan of its bundle alone,
        // 10 bytes, so a test needs an entry only when the leftovers matter.
        services.measurePlan = [this](const std::string& path) {
            std::lock_guard lock(mutex);
            auto found = plans.find(path);
            if (found != plans.end()) return found->second;
            AppUninstallPlan plan;
            plan.items = {LeftoverItem{path, LeftoverKind::bundle, 10, 10, true}};
            return plan;
        };
        // Moves no file. The request is recorded and its callback parked, so the uninstall stays
        // in progress until the test calls `trashDone`, and a test can look at the busy state in
        // between.
        services.trashAction = [this](std::vector<FileURL> urls, bool, std::function<void(TrashResult)> done) {
            trashRequests.push_back(std::move(urls));
            trashDone = std::move(done);
        };
        model = new ApplicationsModel(std::move(services));
        appModel->screens().install(ApplicationsModel::kTab, model);
        context.model = appModel.get();
        context.icons = &icons;
        context.clock = appModel->clock();
        context.presenter = presenter;
        FileActions::Services files;
        files.presenter = presenter;
        files.home = "/home/tester";
        context.fileActions = std::make_shared<FileActions>(files);
        view = std::make_unique<ApplicationsView>(context, *model, appModel->scanRoad());
        view->resize(1200, 760);
    }

    // Shows the view and answers its first load with `apps`.
    void showWith(std::vector<InstalledApp> apps) {
        view->show();
        // `loads` is the index of the next load to answer from here. A test that calls
        // loader.finish() itself doesn't advance it and has to pass the index, 1 for the first
        // rescan after this.
        ASSERT_TRUE(loader.finish(loads++, std::move(apps)));
        ASSERT_TRUE(settle(pool));
    }

    QThreadPool pool;
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    BlockingCalls<LoadCall, std::vector<InstalledApp>> loader;
    std::size_t loads = 0;
    // Guards `plans`.
    std::mutex mutex;
    std::map<std::string, AppUninstallPlan> plans;
    std::vector<std::vector<FileURL>> trashRequests;
    // Completion of the latest trash request; a further request would replace it.
    std::function<void(TrashResult)> trashDone;
    IconCache icons;
    AppContext context;
    std::unique_ptr<AppModel> appModel;
    // Set by build() and installed in the app model's screens; the fixture doesn't delete it.
    ApplicationsModel* model = nullptr;
    std::unique_ptr<ApplicationsView> view;
};

// Covers the four combinations of version and last use. The dot belongs to the date, so it stays
// when the version is absent and goes when the date is. The ampersand has to come through as it
// is. The expected date wording comes from relativeDateText() with the same fixed `now`, so the
// test doesn't depend on the day it runs.
TEST(ApplicationRows, SecondLineShowsTheVersionAndOnlyARecordedLastUse) {
    const Date now = testing::FakeClock::defaultStart();
    InstalledApp plain = app("A", "/A/A.app");
    InstalledApp versioned = plain;
    versioned.version = "2.1 & more";
    InstalledApp dated = versioned;
    dated.lastOpened = now - 48h;
    InstalledApp datedOnly = plain;
    datedOnly.lastOpened = now - 48h;
    const QString relative = relativeDateText(now - 48h, now);
    EXPECT_EQ(ApplicationRowDelegate::detailText(plain, now), QString());
    EXPECT_EQ(ApplicationRowDelegate::detailText(versioned, now), QStringLiteral("2.1 & more"));
    EXPECT_EQ(ApplicationRowDelegate::detailText(dated, now), QStringLiteral("2.1 & more  · ") + relative);
    EXPECT_EQ(ApplicationRowDelegate::detailText(datedOnly, now), QStringLiteral("· ") + relative);
}

// The rescan control is the labelled button, read in full with its list pane
// at its narrowest.
TEST_F(ApplicationsViewTest, RescanIsALabelledButtonShownWholeInTheNarrowestPane) {
    build();
    view->resize(view->minimumSizeHint().width(), 600);
    view->show();
    QPushButton* rescan = view->rescanButton();
    EXPECT_EQ(rescan->text(), QStringLiteral("Rescan applications"));
    EXPECT_FALSE(rescan->icon().isNull());
    QWidget* pane = rescan->parentWidget();
    pane->resize(280, pane->height());
    // Resizing only posts the new layout; the events have to run before the button's geometry can
    // be read.
    QApplication::processEvents();
    // At least the hinted width means the label isn't cut off, and lying inside the pane means the
    // button isn't clipped by it.
    EXPECT_GE(rescan->width(), rescan->sizeHint().width());
    EXPECT_TRUE(pane->rect().contains(rescan->geometry())) << pane->width();
}

TEST_F(ApplicationsViewTest, ShowsThePlaceholderUntilTheFirstListAndLoadsOncePerList) {
    build();
    // Building the view alone must not load; showing it does.
    EXPECT_EQ(loader.count(), 0u);
    view->show();
    ASSERT_TRUE(loader.waitForCalls(1));
    EXPECT_TRUE(view->isShowingPlaceholder());
    EXPECT_FALSE(view->rescanButton()->isEnabled());

    // An interim list is enough to replace the placeholder, but rescan stays disabled until the
    // load has ended.
    loader.request(0).partial({app("Interim", "/A/Interim.app")});
    flushGuiThread();
    EXPECT_FALSE(view->isShowingPlaceholder());
    EXPECT_FALSE(view->rescanButton()->isEnabled());
    EXPECT_EQ(view->listModel()->rowCount(), 1);

    ASSERT_TRUE(loader.finish(0, {app("Final", "/A/Final.app", 5), app("Other", "/A/Other.app", 1)}));
    ASSERT_TRUE(settle(pool));
    EXPECT_TRUE(view->rescanButton()->isEnabled());
    // Two rows and not three: the final list replaces the interim one and isn't added to it.
    EXPECT_EQ(view->listModel()->rowCount(), 2);

    // Coming back to the tab keeps the final list.
    view->hide();
    view->show();
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(loader.count(), 1u);
    view->rescanButton()->click();
    EXPECT_EQ(loader.count() >= 1u, true);
    ASSERT_TRUE(loader.waitForCalls(2));
    EXPECT_FALSE(view->isShowingPlaceholder());  // the old list stays until the new one arrives

    // A search that matches nothing shows an empty list and no message.
    ASSERT_TRUE(loader.finish(1, {app("Final", "/A/Final.app", 5)}));
    ASSERT_TRUE(settle(pool));
    view->searchField()->setText(QStringLiteral("zzz"));
    // QLineEdit emits textEdited only for typing and not for setText(), so the signal is sent by
    // hand.
    emit view->searchField()->textEdited(QStringLiteral("zzz"));
    EXPECT_EQ(model->searchText(), "zzz");
    EXPECT_EQ(view->listModel()->rowCount(), 0);
    EXPECT_FALSE(view->isShowingPlaceholder());
    // The list is empty because of the search and not because no application was found, so the
    // nothing-found message must stay away.
    EXPECT_FALSE(view->isShowingNothingFound());
    EXPECT_TRUE(view->rescanButton()->isEnabled());
}

TEST_F(ApplicationsViewTest, NothingFoundSaysWhereTarnwickLooked) {
    build();
    // Only a system app: nothing to remove is listed.
    showWith({app("Viewer", "/System/Applications/Viewer.app", 5)});
    EXPECT_TRUE(view->isShowingNothingFound());
    EXPECT_EQ(view->nothingFound()->title(), QStringLiteral("No applications to remove were found."));
    // U+2060 is the invisible word joiner, which keeps a line from breaking at its place. It is
    // removed so that the comparison is of the visible text alone.
    EXPECT_EQ(view->nothingFound()->subtitle().value_or(QString()).remove(QChar(0x2060)),
              QStringLiteral("Tarnwick lists AppImage files in ~/Applications, ~/.local/bin and your Desktop "
                             "and Downloads folders, and Flatpak applications."));
    // Showing system apps lists it; a rescan keeps the list until its answer.
    view->systemAppsSwitch()->setChecked(true);
    EXPECT_FALSE(view->isShowingNothingFound());
    view->systemAppsSwitch()->setChecked(false);
    EXPECT_TRUE(view->isShowingNothingFound());
    view->rescanButton()->click();
    ASSERT_TRUE(loader.waitForCalls(2));
    // With the second load pending, the message is withdrawn: whether anything is found is open
    // again until the answer arrives.
    EXPECT_FALSE(view->isShowingNothingFound());
    ASSERT_TRUE(loader.finish(1, {app("Found", "/A/Found.app", 5)}));
    ASSERT_TRUE(settle(pool));
    EXPECT_FALSE(view->isShowingNothingFound());
    EXPECT_EQ(view->listModel()->rowCount(), 1);
}

TEST_F(ApplicationsViewTest, TheListTakesOneCopyPerChange) {
    build();
    showWith({app("B", "/A/B.app", 1), app("A", "/A/A.app", 2)});
    // The counter is compared with its value before the change, because loading the list has
    // already refreshed it. One sort change must then cost exactly one refresh.
    const int before = view->listModel()->refreshCount();
    model->setSortOption(ApplicationSortOption::name);
    EXPECT_EQ(view->listModel()->refreshCount(), before + 1);
    EXPECT_EQ(view->sortButton()->text(), QStringLiteral("Name"));
    EXPECT_EQ(view->listModel()->appAt(0)->name, "A");
    // Linux records no last use: the menu offers Size and Name only.
    QStringList offered;
    for (QAction* action : view->sortButton()->menu()->actions()) {
        // Only checkable entries are collected, so a separator or heading in the menu wouldn't
        // count as a sort choice.
        if (action->isCheckable()) offered << action->text();
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Size"), QStringLiteral("Name")}));
}

TEST_F(ApplicationsViewTest, SelectionFollowsTheModelAndCannotBeClearedFromTheList) {
    build();
    showWith({app("Alpha", "/A/Alpha.app", 2), app("Beta", "/A/Beta.app", 1)});
    // isVisibleTo() asks about the detail's own state within the view, whether or not the window
    // itself is on screen.
    EXPECT_EQ(view->detail()->isVisibleTo(view.get()), false);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Select an Application"));

    // Alpha is the larger and also first by name, so row 1 is Beta.
    view->list()->setCurrentIndex(view->listModel()->index(1));
    ASSERT_TRUE(settle(pool));
    ASSERT_TRUE(model->selectedApp());
    EXPECT_EQ(model->selectedApp()->name, "Beta");
    EXPECT_TRUE(view->detail()->isVisibleTo(view.get()));

    // The list clears its selection but the model keeps its own, and the view marks the model's
    // row again. Without that, the detail would show an app that no row points to.
    view->list()->selectionModel()->clearSelection();
    EXPECT_EQ(view->markedPath(), "/A/Beta.app");
    EXPECT_EQ(model->selectedApp()->name, "Beta");

    // A search that hides the selection marks no row; the detail stays.
    model->setSearchText("alp");
    EXPECT_EQ(view->markedPath(), "");
    EXPECT_EQ(view->detail()->app()->name, "Beta");
    model->setSearchText("");
    EXPECT_EQ(view->markedPath(), "/A/Beta.app");
}

TEST_F(ApplicationsViewTest, HeaderLinesFollowTheKindOfApplication) {
    // The identifier is made from the first rule's own prefix and the expected reason is read from
    // the same rule, so the test holds when the rules are reworded or reordered.
    const std::string protectedIdentifier =
        ProtectedApplications::rules().front().bundleIdentifierPrefixes.front() + ".agent";
    const QString reason = QString::fromStdString(ProtectedApplications::rules().front().reason);
    InstalledApp bare = app("Bare", "/A/Bare.app");
    InstalledApp full = app("Full", "/A/Full.app");
    full.bundleIdentifier = "org.example.full";
    full.version = "1.0";
    InstalledApp system = app("Sys", "/System/Applications/Sys.app");
    InstalledApp guarded = app("Guard", "/A/Guard.app");
    guarded.bundleIdentifier = protectedIdentifier;
    // `labels` is compared in display order. A line that only explains something, such as a
    // reason, has its text in the label's place.
    struct Case {
        InstalledApp target;
        std::vector<QString> labels;
        bool badge;
    };
    const std::vector<Case> cases = {
        {bare, {QStringLiteral("Path")}, false},
        {full, {QStringLiteral("Application ID"), QStringLiteral("Version"), QStringLiteral("Path")}, false},
        {system, {QStringLiteral("Path"), QStringLiteral("System apps can't be removed.")}, false},
        {guarded, {QStringLiteral("Application ID"), QStringLiteral("Path"), reason}, true},
    };
    build();
    // The list can stay empty because select() takes the application itself and needs no row for
    // it.
    showWith({});
    for (const Case& c : cases) {
        model->select(c.target);
        ASSERT_TRUE(settle(pool));
        std::vector<QString> labels;
        for (const auto& [label, value] : view->detail()->headerLines()) labels.push_back(label);
        EXPECT_EQ(labels, c.labels) << c.target.name;
        // The badge is for applications under a protection rule only; a system app can't be
        // removed either but gets just its line of text.
        const bool badge = !view->detail()->findChildren<ProtectedBadge*>().isEmpty();
        EXPECT_EQ(badge, c.badge) << c.target.name;
    }
}

TEST_F(ApplicationsViewTest, UninstallButtonIsDisabledInTheStatedOrderWithItsTooltip) {
    const std::string protectedIdentifier =
        ProtectedApplications::rules().front().bundleIdentifierPrefixes.front() + ".agent";
    const QString reason = QString::fromStdString(ProtectedApplications::rules().front().reason);
    InstalledApp plain = app("Plain", "/A/Plain.app");
    InstalledApp system = app("Sys", "/System/Applications/Sys.app");
    InstalledApp guarded = app("Guard", "/A/Guard.app");
    guarded.bundleIdentifier = protectedIdentifier;
    InstalledApp self = app("Tarnwick", "/A/Tarnwick.app");
    // The mixed case is deliberate: the application has to recognise its own identifier whatever
    // its case.
    self.bundleIdentifier = "Com.Tarnwick.App";
    struct Case {
        const char* what;
        InstalledApp target;
        bool uncheckAll;
        bool enabled;
        QString tooltip;
    };
    // A reason appears as the tooltip only for a protected app and for the application itself. For
    // a system app, or with nothing checked, the button is disabled with an empty tooltip.
    const std::vector<Case> cases = {
        {"plain", plain, false, true, QString()},
        {"nothing checked", plain, true, false, QString()},
        {"system", system, false, false, QString()},
        {"protected", guarded, false, false, reason},
        {"itself", self, false, false, QString::fromUtf8(ProtectedApplications::selfReason.data())},
    };
    build();
    showWith({});
    for (const Case& c : cases) {
        model->select(c.target);
        ASSERT_TRUE(settle(pool));
        // Toggling off what is checked leaves a plan with nothing to move, which alone must
        // disable the button.
        if (c.uncheckAll) {
            for (const LeftoverItem& item : model->checkedItems()) model->toggle(item);
        }
        EXPECT_EQ(view->detail()->uninstallButton()->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(view->detail()->uninstallButton()->toolTip(), c.tooltip) << c.what;
    }

    // While an uninstall runs the button is busy and disabled; it ends enabled.
    model->select(plain);
    ASSERT_TRUE(settle(pool));
    view->detail()->uninstallButton()->click();
    ASSERT_TRUE(settle(pool));
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_TRUE(view->detail()->uninstallButton()->isBusy());
    EXPECT_FALSE(view->detail()->uninstallButton()->isEnabled());
    // The exchange empties `trashDone` before the callback runs, so it can't be called twice and a
    // request made from inside it would not be overwritten. A cancelled result leaves the
    // application in place, so the button must come back enabled.
    std::exchange(trashDone, nullptr)(TrashResult{.cancelled = true});
    ASSERT_TRUE(settle(pool));
    EXPECT_FALSE(view->detail()->uninstallButton()->isBusy());
    EXPECT_TRUE(view->detail()->uninstallButton()->isEnabled());
}

TEST_F(ApplicationsViewTest, SectionsMarkSystemLibraryItemsAndDivideAllButTheLastRow) {
    build();
    const std::string bundle = "/A/Editor.app";
    AppUninstallPlan plan;
    // One bundle and three caches, so two sections. Of the caches, only the first lies in the
    // /Library at the root; the other two are in the home folder's Library and get no system mark.
    plan.items = {LeftoverItem{bundle, LeftoverKind::bundle, 100, 100, true},
                  LeftoverItem{"/Library/Caches/com.example.editor", LeftoverKind::caches, 30, 30, true},
                  LeftoverItem{"/home/tester/Library/Caches/com.example.editor", LeftoverKind::caches, 20, 20, true},
                  LeftoverItem{"/home/tester/Library/Caches/editor & co", LeftoverKind::caches, 10, 10, true}};
    {
        // The inner block releases the mutex before select(); measuring takes the same lock, and
        // settle() would otherwise wait for work that can't proceed.
        std::lock_guard lock(mutex);
        plans[bundle] = plan;
    }
    showWith({app("Editor", bundle, 100)});
    model->select(app("Editor", bundle, 100));
    ASSERT_TRUE(settle(pool));
    QWidget* part = view->detail()->planPart();
    ASSERT_EQ(part->objectName(), QStringLiteral("planSections"));
    const QList<Card*> sections = part->findChildren<Card*>(QStringLiteral("leftoverSection"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0]->property("sectionTitle").toString(), QStringLiteral("Application Binary"));
    EXPECT_EQ(sections[0]->findChildren<Divider*>().size(), 0);
    EXPECT_EQ(sections[1]->findChildren<QWidget*>(QStringLiteral("leftoverRow")).size(), 3);
    // Three rows have two gaps between them, and nothing follows the last row.
    EXPECT_EQ(sections[1]->findChildren<Divider*>().size(), 2);

    std::vector<bool> marked;
    for (QWidget* row : sections[1]->findChildren<QWidget*>(QStringLiteral("leftoverRow")))
        marked.push_back(row->findChild<QLabel*>(QStringLiteral("systemMark")) != nullptr);
    EXPECT_EQ(marked, (std::vector<bool>{true, false, false}));

    // A checkbox asks the model, which decides.
    QList<QCheckBox*> boxes = sections[1]->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 3);
    boxes[0]->click();
    EXPECT_EQ(model->checkedItemIDs().count("/Library/Caches/com.example.editor"), 0u);
    EXPECT_FALSE(boxes[0]->isChecked());
    // The plan adds up to 100 + 30 + 20 + 10 = 160; without the unchecked 30 the footer shows 130.
    EXPECT_EQ(view->detail()->selectedTotal()->text(), sizeTextString(130, SizeTextStyle::compact));
}

TEST_F(ApplicationsViewTest, PlanMeasuredShowsTheSpinnerAndABundleOnlyPlanItsBinary) {
    build();
    BlockingCalls<std::string, AppUninstallPlan> measurements;
    showWith({});
    // A plan of the bundle alone: the explanation, the bundle's section and
    // the none-found text.
    model->select(app("Lonely", "/A/Lonely.app"));
    ASSERT_TRUE(settle(pool));
    QWidget* part = view->detail()->planPart();
    EXPECT_EQ(part->objectName(), QStringLiteral("planSections"));
    // Searched by type without an object name, so a single hit means that the explanation and the
    // none-found text are not cards themselves.
    const QList<Card*> cards = part->findChildren<Card*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->property("sectionTitle").toString(), QStringLiteral("Application Binary"));
    bool noneFound = false;
    for (QLabel* label : part->findChildren<QLabel*>())
        noneFound |= label->text() == QStringLiteral("No caches, containers or preferences found for this app.");
    EXPECT_TRUE(noneFound);
    EXPECT_TRUE(view->detail()->uninstallButton()->isEnabled());  // the bundle is checked
}

// An application with nothing left beside it (an AppImage alone) still shows
// the row of what moves, above the none-found text; its size reads the same,
// in one rounding, in the list, in its row and in the footer.
TEST_F(ApplicationsViewTest, ABundleOnlyPlanShowsItsBinaryRowAndOneSize) {
    build();
    const std::string image = "/home/tester/Applications/Tool-1.0-x86_64.AppImage";
    {
        std::lock_guard lock(mutex);
        AppUninstallPlan plan;
        // The plan's size equals the listed app's size, so a difference between the three texts
        // below could come only from how they are formatted.
        plan.items = {LeftoverItem{image, LeftoverKind::bundle, 1'100'000, 1'100'000, true}};
        plans[image] = plan;
    }
    showWith({app("Tool", image, 1'100'000)});
    model->select(app("Tool", image, 1'100'000));
    ASSERT_TRUE(settle(pool));
    QWidget* part = view->detail()->planPart();
    EXPECT_EQ(part->objectName(), QStringLiteral("planSections"));
    const QList<Card*> sections = part->findChildren<Card*>(QStringLiteral("leftoverSection"));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0]->property("sectionTitle").toString(), QStringLiteral("Application Binary"));
    const QList<QWidget*> rows = sections[0]->findChildren<QWidget*>(QStringLiteral("leftoverRow"));
    ASSERT_EQ(rows.size(), 1);
    QCheckBox* check = rows[0]->findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(view->detail()->uninstallButton()->isEnabled());

    SizeText* rowSize = rows[0]->findChild<SizeText*>();
    ASSERT_NE(rowSize, nullptr);
    ASSERT_EQ(view->listModel()->rowCount(), 1);
    const QString listed = sizeTextString(view->listModel()->footprintAt(0), SizeTextStyle::compact);
    // The wording is pinned once, in decimal units: 1,100,000 bytes is 1.1 MB. The row and the
    // footer are then compared with this text, so all three places must round alike.
    EXPECT_EQ(listed, QStringLiteral("1.1 MB"));
    EXPECT_EQ(rowSize->text(), listed);
    EXPECT_EQ(view->detail()->selectedTotal()->text(), listed);
}

}  // namespace
}  // namespace tarnwick
