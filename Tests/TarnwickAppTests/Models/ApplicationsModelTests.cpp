/*
 * Drives the model behind the applications screen from loading the list through measuring an
 * uninstall plan to removing an app, with processes, dialogs and the Trash replaced by fakes.
 * make() wires the fakes into a model; a test then selects an app, starts the uninstall and
 * answers the parked Trash callback by hand. Jobs run on the fixture's own pool and deliver on the
 * GUI thread, so a check that follows one needs settle() or flushGuiThread() first. The wait for a
 * quitting app runs on the fake clock and moves on only when a test advances it.
 */
#include "Tarnwick/Models/ApplicationsModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Services/ProcessControl.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"

namespace tarnwick {
namespace {

using testing::BlockingCalls;
using testing::FakeClock;
using testing::FakePresenter;
using testing::flushGuiThread;
using testing::settle;
using namespace std::chrono_literals;

InstalledApp app(std::string name, std::string path, std::int64_t size = 0, std::optional<Date> lastOpened = {},
                 std::optional<std::string> identifier = {}) {
    InstalledApp result;
    result.name = std::move(name);
    result.path = std::move(path);
    result.size = size;
    result.allocatedSize = size;  // as much on disk as it is long
    result.lastOpened = lastOpened;
    result.bundleIdentifier = std::move(identifier);
    // rfind limited to position 0 can match only at the start, so this is a prefix test:
    // /System/Applications/Notebook.app counts as a system app, /Applications/Notes.app does not.
    result.isSystemApp = result.path.rfind("/System/", 0) == 0;
    return result;
}

// An application whose file is `length` long and holds `onDisk` of it.
InstalledApp sparseApp(std::string name, std::string path, std::int64_t length, std::int64_t onDisk) {
    InstalledApp result = app(std::move(name), std::move(path), length);
    result.allocatedSize = onDisk;
    return result;
}

LeftoverItem item(std::string path, LeftoverKind kind, std::int64_t size) {
    return LeftoverItem{std::move(path), kind, size, size, kind == LeftoverKind::bundle};
}

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> result;
    for (const InstalledApp& a : apps) result.push_back(a.name);
    return result;
}

std::vector<std::string> titles(const std::vector<ApplicationLeftoverSection>& sections) {
    std::vector<std::string> result;
    for (const ApplicationLeftoverSection& s : sections) result.push_back(s.title);
    return result;
}

// ---------------------------------------------------------------------------
// Filtering and ordering

struct FilterCase {
    const char* what;
    std::vector<InstalledApp> apps;
    std::string search;
    bool showSystem;
    ApplicationSortOption sort;
    // Measured totals by app path. An app listed here is ordered by this number in place of its
    // own size.
    std::map<std::string, std::int64_t> footprints;
    std::vector<std::string> expected;
};

// Filtering and sorting are one static function of its arguments, so these cases need no model,
// pool or clock. Each case gives the list in loader order and the names expected back.
TEST(ApplicationsModelFilter, FiltersAndOrdersAsTheListShowsThem) {
    const Date early = FakeClock::defaultStart();
    const Date late = early + 24h;
    // Mail has note in its identifier but not in its name, so it shows that the search reads names
    // only. Keynote has it at the end of the name, and Notebook lies under /System/ and is hidden
    // unless system apps are shown.
    const std::vector<InstalledApp> notes = {app("Mail", "/Applications/Mail.app", 30, {}, "com.note.mail"),
                                             app("Notes", "/Applications/Notes.app", 20),
                                             app("Keynote", "/Applications/Keynote.app", 10),
                                             app("Notebook", "/System/Applications/Notebook.app", 5)};
    // The footprint case moves Keynote from last to first: its own size is 10, but the measured
    // 100 beats Mail's 30 and Notes' 20. The cases with equal keys hold only if the sort is
    // stable, since they expect Zed before Alpha and same before Same.
    const std::vector<FilterCase> cases = {
        {"a blank search filters nothing", notes, " \n\t ", false, ApplicationSortOption::size, {},
         {"Mail", "Notes", "Keynote"}},
        {"the search is trimmed and case-insensitive, anywhere in the name", notes, " note ", false,
         ApplicationSortOption::size, {}, {"Notes", "Keynote"}},
        {"system apps stay hidden even when they match", notes, "note", false, ApplicationSortOption::size, {},
         {"Notes", "Keynote"}},
        {"system apps are listed when shown", notes, "NOTE", true, ApplicationSortOption::size, {},
         {"Notes", "Keynote", "Notebook"}},
        {"a measured footprint orders its app", notes, "", false, ApplicationSortOption::size,
         {{"/Applications/Keynote.app", 100}}, {"Keynote", "Mail", "Notes"}},
        {"the size on disk orders, not the length: a sparse image of 2 GiB holding 1 MiB comes last",
         {sparseApp("Sparse", "/A/Sparse.AppImage", std::int64_t{2} << 30, std::int64_t{1} << 20),
          app("Dense", "/A/Dense.AppImage", 8 << 20), app("Small", "/A/Small.AppImage", 2 << 20)},
         "", false, ApplicationSortOption::size, {}, {"Dense", "Small", "Sparse"}},
        {"equal sizes keep the loader's order",
         {app("Zed", "/A/Zed.app", 7), app("Alpha", "/A/Alpha.app", 7), app("Mid", "/A/Mid.app", 7)}, "", false,
         ApplicationSortOption::size, {}, {"Zed", "Alpha", "Mid"}},
        {"names sort case-insensitively with digits by value",
         {app("banana", "/A/b.app"), app("app 10", "/A/10.app"), app("App 2", "/A/2.app")}, "", false,
         ApplicationSortOption::name, {}, {"App 2", "app 10", "banana"}},
        {"names that compare equal keep the loader's order",
         {app("same", "/A/1.app"), app("Same", "/A/2.app")}, "", false, ApplicationSortOption::name, {},
         {"same", "Same"}},
        {"dated apps come first, the later first; undated keep their order",
         {app("Never1", "/A/n1.app"), app("Old", "/A/o.app", 0, early), app("Never2", "/A/n2.app"),
          app("New", "/A/new.app", 0, late)},
         "", false, ApplicationSortOption::lastUsed, {}, {"New", "Old", "Never1", "Never2"}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(names(ApplicationsModel::filteredSortedApps(c.apps, c.search, c.showSystem, c.sort, c.footprints)),
                  c.expected)
            << c.what;
    }
}

TEST(ApplicationsModelFilter, SortOptionsRoundTripTheirStoredText) {
    for (ApplicationSortOption option :
         {ApplicationSortOption::size, ApplicationSortOption::name, ApplicationSortOption::lastUsed}) {
        EXPECT_EQ(applicationSortOptionFromRawValue(rawValue(option)), option);
    }
    // Stored text is matched with its exact case. Unknown text gives nullopt, which leaves the
    // choice of a default to the caller.
    EXPECT_EQ(applicationSortOptionFromRawValue("Size"), std::nullopt);
    EXPECT_EQ(displayName(ApplicationSortOption::lastUsed), "Last used");
}

// ---------------------------------------------------------------------------
// Fakes

struct LoadCall {
    // Keeps what one load was handed, so a test can send interim lists through partial while the
    // call is still blocked.
    InstalledApps::TreeLookup lookup;
    InstalledApps::PartialResults partial;
};
using FakeLoader = BlockingCalls<LoadCall, std::vector<InstalledApp>>;

// A program that quits on SIGTERM unless told to survive it, and on SIGKILL
// unless told to survive that too.
class FakeProcessControl final : public ProcessControl {
  public:
    std::atomic<bool> running{false};
    std::atomic<bool> survivesTerm{false};
    std::atomic<bool> survivesKill{false};
    std::atomic<int> terms{0};
    std::atomic<int> kills{0};
    std::atomic<int> looks{0};

    std::vector<pid_t> runningProcesses(const std::string&) override {
        ++looks;
        return running ? std::vector<pid_t>{4242} : std::vector<pid_t>{};
    }
    // Returns how many processes were signalled. With nothing running it returns 0 and counts
    // nothing; otherwise the app is gone at once unless it survives that signal, so the next look
    // already sees the change.
    int signalAll(const std::string&, bool force) override {
        if (!running) return 0;
        if (force) {
            ++kills;
            if (!survivesKill) running = false;
        } else {
            ++terms;
            if (!survivesTerm) running = false;
        }
        return 1;
    }
};

const std::string kBundle = "/Applications/Editor.app";
const std::string kSupport = "/home/tester/.local/share/Editor";
const std::string kCaches = "/home/tester/Library/Caches/com.example.editor";
const std::string kGroup = "/home/tester/Library/Group Containers/group.com.example.editor";

// Four items of 1000, 300, 200 and 50 bytes, 1550 in all. The group container is the one that
// starts unchecked, so a fresh selection has three items and 1500 bytes checked.
AppUninstallPlan editorPlan() {
    AppUninstallPlan plan;
    plan.app.path = kBundle;
    plan.app.name = "Editor";
    plan.items = {item(kBundle, LeftoverKind::bundle, 1000), item(kSupport, LeftoverKind::applicationSupport, 300),
                  item(kCaches, LeftoverKind::caches, 200), item(kGroup, LeftoverKind::groupContainer, 50)};
    return plan;
}

class ApplicationsModelTest : public ::testing::Test {
  protected:
    // More than one thread is needed, as some tests hold two loads or two measurements open at the
    // same time.
    void SetUp() override { pool.setMaxThreadCount(4); }

    void TearDown() override {
        // The order matters: the model goes first so that it starts nothing new, then the pool
        // runs dry, and last the GUI thread delivers what the jobs had queued, all while the fakes
        // they use still exist.
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // adjust runs after the defaults are filled in, so a test can replace any of them. Assigning a
    // new model builds it before the old one is destroyed, which is why tests that call this in a
    // loop reset the model and settle first.
    ApplicationsModel& make(const std::function<void(ApplicationsModel::Services&)>& adjust = {}) {
        ApplicationsModel::Services services;
        services.home = "/home/tester";
        services.pool = &pool;
        services.clock = clock;
        services.presenter = presenter;
        services.processControl = processes;
        services.ownExecutable = "/usr/bin/tarnwick-app";
        services.loadApps = [this](const InstalledApps::TreeLookup& lookup,
                                   const InstalledApps::PartialResults& partial, std::stop_token stop) {
            // Blocks a pool thread until the test finishes this call or the stop token fires, so a
            // test can choose the order in which loads end.
            return loader.run(LoadCall{lookup, partial}, stop);
        };
        services.measurePlan = [this](const std::string& path) {
            // Measurements run on the pool while the test may call setPlan, so the table is read
            // under the lock.
            std::lock_guard lock(plansMutex);
            ++measured[path];
            auto found = plans.find(path);
            if (found != plans.end()) return found->second;
            AppUninstallPlan plan;
            plan.app.path = path;
            plan.items = {item(path, LeftoverKind::bundle, 10)};
            return plan;
        };
        services.trashAction = [this](std::vector<FileURL> urls, bool confirm,
                                      std::function<void(TrashResult)> done) {
            trashRequests.push_back(urls);
            // Here the Trash step is expected to ask the user itself. The Flatpak test replaces
            // this action, because there the model has asked already.
            EXPECT_TRUE(confirm);
            trashDone = std::move(done);
        };
        if (adjust) adjust(services);
        model = std::make_unique<ApplicationsModel>(std::move(services));
        return *model;
    }

    // The table is read when a measurement runs, so a plan set after a selection takes effect at
    // the next measurement of that path.
    void setPlan(const std::string& path, AppUninstallPlan plan) {
        std::lock_guard lock(plansMutex);
        plans[path] = std::move(plan);
    }

    // Selects `selected` and waits for its plan.
    void selectAndMeasure(const InstalledApp& selected) {
        model->select(selected);
        ASSERT_TRUE(settle(pool));
        ASSERT_TRUE(model->plan().has_value());
    }

    // Finishes the Trash step with `result`.
    void answerTrash(TrashResult result) {
        ASSERT_TRUE(trashDone);
        // The slot is emptied before the callback runs, so a later request finds it free and the
        // same answer cannot be given twice.
        auto done = std::exchange(trashDone, nullptr);
        done(std::move(result));
        // An outcome may start a new measurement, for example when leftovers moved but the bundle
        // stayed, so the helper returns only after that has landed.
        ASSERT_TRUE(settle(pool));
    }

    // Moves the fake clock on by one poll at a time, letting each look end.
    void tick(int polls) {
        for (int i = 0; i < polls; ++i) {
            clock->advance(ApplicationsModel::kQuitPollInterval);
            ASSERT_TRUE(settle(pool));
        }
    }

    QThreadPool pool;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeProcessControl> processes = std::make_shared<FakeProcessControl>();
    FakeLoader loader;
    std::mutex plansMutex;
    std::map<std::string, AppUninstallPlan> plans;
    std::map<std::string, int> measured;
    std::vector<std::vector<FileURL>> trashRequests;
    // Callback of the latest Trash request. It stays set until answerTrash takes it, and a further
    // request would replace it.
    std::function<void(TrashResult)> trashDone;
    std::unique_ptr<ApplicationsModel> model;
};

// ---------------------------------------------------------------------------
// Loading the list

TEST_F(ApplicationsModelTest, OnlyTheNewestLoadsListsAreApplied) {
    make();
    model->load(nullptr);
    ASSERT_TRUE(loader.waitForCalls(1));
    // Two loads are open at once from here on; the calls are numbered in the order they start, 0
    // for the older and 1 for the newer.
    model->load(nullptr);
    ASSERT_TRUE(loader.waitForCalls(2));
    EXPECT_TRUE(model->isLoadingApps());

    // The first load's partial and final lists arrive late.
    loader.request(0).partial({app("Old", "/A/Old.app")});
    ASSERT_TRUE(loader.waitUntilReturned(0));  // stopped by the second load
    flushGuiThread();
    // Flushed first, so an empty list means that the old load's answer was refused on arrival and
    // not that it was still on its way.
    EXPECT_TRUE(model->apps().empty());

    loader.request(1).partial({app("New", "/A/New.app")});
    flushGuiThread();
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"New"});
    // An interim list is shown at once but does not end the load. Only the final list clears the
    // flag and the task, and tells the screen that it need not load again.
    EXPECT_TRUE(model->isLoadingApps());

    ASSERT_TRUE(loader.finish(1, {app("New", "/A/New.app", 5), app("Two", "/A/Two.app", 1)}));
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(names(model->apps()), (std::vector<std::string>{"New", "Two"}));
    EXPECT_FALSE(model->isLoadingApps());
    EXPECT_FALSE(model->hasLoadTask());
    EXPECT_FALSE(model->shouldLoadOnAppearance());
}

TEST_F(ApplicationsModelTest, CancelledLoadKeepsItsInterimListButAsksForAReload) {
    make();
    EXPECT_TRUE(model->shouldLoadOnAppearance());
    model->load(nullptr);
    ASSERT_TRUE(loader.waitForCalls(1));
    EXPECT_FALSE(model->shouldLoadOnAppearance());  // a load task is held
    loader.request(0).partial({app("Interim", "/A/Interim.app")});
    flushGuiThread();

    model->stopWork(StopReason::newScan);
    EXPECT_FALSE(model->isLoadingApps());
    EXPECT_FALSE(model->hasLoadTask());
    // Anything the cancelled load still reports is dropped.
    loader.request(0).partial({app("Late", "/A/Late.app")});
    ASSERT_TRUE(loader.waitUntilReturned(0));
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(names(model->apps()), std::vector<std::string>{"Interim"});
    // The interim list is not final: the screen loads again when it appears.
    EXPECT_TRUE(model->shouldLoadOnAppearance());

    // A cancel while idle keeps a final list final.
    model->load(nullptr);
    ASSERT_TRUE(loader.finish(1, {app("Final", "/A/Final.app")}));
    ASSERT_TRUE(settle(pool));
    // No load is running here, so the cancel must not mark the finished list as interim.
    model->cancelLoad();
    EXPECT_FALSE(model->shouldLoadOnAppearance());
}

TEST_F(ApplicationsModelTest, AssigningTheSameValuesNotifiesNobody) {
    make();
    QSignalSpy search(model.get(), &ApplicationsModel::searchTextChanged);
    QSignalSpy system(model.get(), &ApplicationsModel::showSystemAppsChanged);
    QSignalSpy sort(model.get(), &ApplicationsModel::sortOptionChanged);
    // These three are the values a new model starts with, so none of them counts as a change.
    // After them only the first x does, which leaves one signal for the search text.
    model->setSearchText("");
    model->setShowSystemApps(false);
    model->setSortOption(ApplicationSortOption::size);
    model->setSearchText("x");
    model->setSearchText("x");
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(system.count(), 0);
    EXPECT_EQ(sort.count(), 0);
}

// ---------------------------------------------------------------------------
// Plan, checks and sections

TEST_F(ApplicationsModelTest, AdoptedPlanChecksAllButTheCautiousKindsAndRecordsTheFootprint) {
    make();
    setPlan(kBundle, editorPlan());
    const InstalledApp editor = app("Editor", kBundle, 1000);
    model->select(editor);
    EXPECT_TRUE(model->isLoadingPlan());
    EXPECT_FALSE(model->plan().has_value());
    ASSERT_TRUE(settle(pool));
    EXPECT_FALSE(model->isLoadingPlan());
    EXPECT_EQ(model->checkedItemIDs(), (std::set<std::string>{kBundle, kSupport, kCaches}));
    EXPECT_EQ(model->checkedTotalSize(), 1500);
    // The footprint covers the whole plan, checked or not: the 1500 bytes checked plus 50 for the
    // group container.
    EXPECT_EQ(model->footprint(editor), 1550);
    EXPECT_EQ(titles(model->leftoverSections()),
              (std::vector<std::string>{"Application Binary", "Support Files", "Caches", "Containers"}));

    // An item is known by its path, so a newly built one with the same path toggles the plan's
    // own. Taking off the bundle leaves 1500 - 1000 = 500, and adding the group container gives
    // 550.
    model->toggle(item(kBundle, LeftoverKind::bundle, 1000));
    EXPECT_EQ(model->checkedTotalSize(), 500);
    model->toggle(item(kGroup, LeftoverKind::groupContainer, 50));
    EXPECT_EQ(model->checkedTotalSize(), 550);

    // Selecting it again changes nothing, not even a banner.
    QSignalSpy plans(model.get(), &ApplicationsModel::planChanged);
    model->select(editor);
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(plans.count(), 0);
    EXPECT_EQ(model->checkedTotalSize(), 550);
}

// Each kind is tried alone for its section title and its default check, then all fifteen together
// for the order of the sections. Fifteen kinds share eight titles, since Containers takes two and
// Other Files seven.
TEST(ApplicationsModelSections, EveryKindLandsInItsSectionInTableOrder) {
    struct Case {
        LeftoverKind kind;
        const char* title;
        bool checked;
    };
    const std::vector<Case> cases = {
        {LeftoverKind::bundle, "Application Binary", true},
        {LeftoverKind::applicationSupport, "Support Files", true},
        // On Linux they are the desktop entries of the menu.
        {LeftoverKind::applicationScripts, "Menu Entries", true},
        {LeftoverKind::caches, "Caches", true},
        {LeftoverKind::preferences, "Preferences", true},
        {LeftoverKind::logs, "Logs", true},
        {LeftoverKind::container, "Containers", true},
        {LeftoverKind::groupContainer, "Containers", false},
        {LeftoverKind::savedState, "Other Files", true},
        {LeftoverKind::httpStorage, "Other Files", true},
        {LeftoverKind::webKit, "Other Files", true},
        {LeftoverKind::launchAgent, "Other Files", false},
        {LeftoverKind::launchDaemon, "Other Files", false},
        {LeftoverKind::cookies, "Other Files", true},
        {LeftoverKind::receipts, "Other Files", false},
    };
    AppUninstallPlan all;
    // Sizes ascending, so that the plan order differs from the table order.
    std::int64_t size = 1;
    // Walking the table backwards puts receipts first and the bundle last in the plan, so the
    // sections come out in table order only if the model arranges them.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
        const Case& c = *it;
        all.items.push_back(item("/x/" + std::string(rawValue(c.kind)), c.kind, size++));
        AppUninstallPlan one;
        one.items = {all.items.back()};
        const auto sections = ApplicationsModel::leftoverSections(one);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].title, c.title) << rawValue(c.kind);
        EXPECT_EQ(ApplicationsModel::defaultCheckedIDs(one).size(), c.checked ? 1u : 0u) << rawValue(c.kind);
    }
    EXPECT_EQ(titles(ApplicationsModel::leftoverSections(all)),
              (std::vector<std::string>{"Application Binary", "Support Files", "Menu Entries", "Caches", "Preferences",
                                        "Logs", "Containers", "Other Files"}));
    // Within a section the items keep plan order.
    const auto sections = ApplicationsModel::leftoverSections(all);
    // The reversed plan holds receipts, then cookies; sorting the section by table order or by
    // larger size would begin with the saved state instead.
    EXPECT_EQ(sections[7].items[0].kind, LeftoverKind::receipts);
    EXPECT_EQ(sections[7].items[1].kind, LeftoverKind::cookies);

    // An item found by a name alone starts unchecked whatever its kind.
    AppUninstallPlan byName;
    byName.items = {item("/x/app", LeftoverKind::bundle, 9), item("/x/caches", LeftoverKind::caches, 3)};
    byName.items[1].startsUnchecked = true;
    EXPECT_EQ(ApplicationsModel::defaultCheckedIDs(byName), (std::set<std::string>{"/x/app"}));
}

TEST_F(ApplicationsModelTest, AStalePlanIsDropped) {
    // Holds each measurement until the test ends it, so the first app's plan can arrive after the
    // second app was selected. The model's service refers to this local object, so both calls must
    // have returned before the test ends.
    BlockingCalls<std::string, AppUninstallPlan> measurements;
    make([&](ApplicationsModel::Services& services) {
        // The empty stop token never asks to stop. The first measurement therefore runs to its
        // end, and it is up to the model to drop the answer.
        services.measurePlan = [&](const std::string& path) { return measurements.run(path, {}); };
    });
    model->select(app("First", "/A/First.app"));
    ASSERT_TRUE(measurements.waitForCalls(1));
    model->select(app("Second", "/A/Second.app"));
    ASSERT_TRUE(measurements.waitForCalls(2));
    AppUninstallPlan first;
    first.items = {item("/A/First.app", LeftoverKind::bundle, 1)};
    ASSERT_TRUE(measurements.finish(0, first));
    ASSERT_TRUE(measurements.waitUntilReturned(0));
    // The first answer reaches the GUI thread here. No plan may appear, and the loading state must
    // stay, since it now belongs to Second.
    flushGuiThread();
    EXPECT_FALSE(model->plan().has_value());
    EXPECT_TRUE(model->isLoadingPlan());
    EXPECT_EQ(model->selectedApp()->name, "Second");
    AppUninstallPlan second;
    second.items = {item("/A/Second.app", LeftoverKind::bundle, 2)};
    ASSERT_TRUE(measurements.finish(1, second));
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(model->plan(), second);
    EXPECT_FALSE(model->isLoadingPlan());
    EXPECT_EQ(model->knownFootprints().count("/A/First.app"), 0u);
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(ApplicationsModelTest, TarnwickItselfAndProtectedAppsAreRefused) {
    // Taken from the rule table itself, so the test follows the table when it changes. Adding
    // .agent below makes a longer identifier that only a prefix match finds.
    const std::string protectedIdentifier = ProtectedApplications::rules().front().bundleIdentifierPrefixes.front();
    const std::string protectedReason = ProtectedApplications::rules().front().reason;
    struct Case {
        const char* what;
        InstalledApp target;
        bool onlyLeftovers;
        std::string banner;
    };
    const std::vector<Case> cases = {
        {"own identifier in another case", app("T", "/A/T.app", 1, {}, "COM.Tarnwick.App"), false,
         std::string(ProtectedApplications::selfReason)},
        {"own identifier", app("T", "/A/T2.app", 1, {}, "com.tarnwick.app"), false,
         std::string(ProtectedApplications::selfReason)},
        {"own executable inside the bundle", app("T", "/opt/Tarnwick.app", 1, {}, "org.example.other"), false,
         std::string(ProtectedApplications::selfReason)},
        {"protected, only leftovers checked", app("P", "/A/P.app", 1, {}, protectedIdentifier + ".agent"), true,
         protectedReason},
    };
    for (const Case& c : cases) {
        make([](ApplicationsModel::Services& services) {
            // Puts the running program inside /opt/Tarnwick.app. The third case is refused by that
            // path alone, as its identifier is a different one.
            services.ownExecutable = "/opt/Tarnwick.app/Contents/Linux/tarnwick-app";
        });
        AppUninstallPlan plan;
        plan.items = {item(c.target.path, LeftoverKind::bundle, 1), item("/x/cache", LeftoverKind::caches, 2)};
        setPlan(c.target.path, plan);
        selectAndMeasure(c.target);
        // Unchecks the bundle, so the request is for leftovers only. A protected app is refused
        // all the same.
        if (c.onlyLeftovers) model->toggle(plan.items[0]);
        model->uninstallSelected();
        ASSERT_TRUE(settle(pool));
        // The refusal comes before any question, Trash request or busy state; the banner with its
        // reason is what the user gets.
        EXPECT_EQ(model->banner(), c.banner) << c.what;
        EXPECT_TRUE(trashRequests.empty()) << c.what;
        EXPECT_EQ(presenter->requests().size(), 0u) << c.what;
        EXPECT_FALSE(model->isUninstallBusy()) << c.what;
        model.reset();
        ASSERT_TRUE(settle(pool));
    }
}

TEST_F(ApplicationsModelTest, NothingCheckedDoesNothing) {
    make();
    selectAndMeasure(app("Editor", kBundle));
    // No plan was set, so the fallback with its single bundle item is used and one toggle leaves
    // nothing checked.
    model->toggle(model->plan()->items[0]);
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    EXPECT_TRUE(trashRequests.empty());
    EXPECT_FALSE(model->isUninstallBusy());
    EXPECT_EQ(model->banner(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Quitting a running application

TEST_F(ApplicationsModelTest, OnlyARunningAppWhoseBundleIsCheckedIsAskedToQuit) {
    make();
    setPlan(kBundle, editorPlan());
    selectAndMeasure(app("Editor", kBundle));
    // Running from the start, so in the first half it is the unchecked bundle alone that spares
    // the user the question.
    processes->running = true;

    // Only leftovers: no question, straight to the Trash.
    model->toggle(model->plan()->items[0]);
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(presenter->requests().size(), 0u);
    ASSERT_EQ(trashRequests.size(), 1u);
    // A declined Trash step keeps the plan and the checks, so the same model can go on to the
    // second half.
    answerTrash(TrashResult{.cancelled = true});

    // With the bundle: asked, and "Cancel" ends it silently.
    model->toggle(model->plan()->items[0]);
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    ASSERT_EQ(presenter->requests().size(), 1u);
    const Confirmation& asked = presenter->requests()[0].confirmation;
    EXPECT_EQ(asked.title, QStringLiteral("Editor Is Running"));
    EXPECT_EQ(asked.message,
              QStringLiteral("Quit Editor and continue uninstalling it? Any unsaved work in the app will be lost."));
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Quit and Uninstall"), QStringLiteral("Cancel")}));
    EXPECT_EQ(asked.destructiveButton, 0);
    // Busy begins with the question and blocks a second uninstall, while isUninstalling is still
    // off because nothing is being removed yet.
    EXPECT_TRUE(model->isUninstallBusy());
    EXPECT_FALSE(model->isUninstalling());

    // A second call while the question is open does nothing.
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(presenter->requests().size(), 1u);

    ASSERT_TRUE(presenter->answerPending(1));
    FakePresenter::deliver();
    ASSERT_TRUE(settle(pool));
    EXPECT_FALSE(model->isUninstallBusy());
    EXPECT_EQ(trashRequests.size(), 1u);
    // Cancelling must come before any signal: the app was not asked to quit, and its three checks
    // stay.
    EXPECT_EQ(processes->terms.load(), 0);
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(model->checkedItemIDs().size(), 3u);
}

// The two switches say which signals the app survives; kills is the number of SIGKILLs expected,
// and trashed whether the uninstall reaches the Trash step.
struct QuitCase {
    const char* what;
    bool survivesTerm;
    bool survivesKill;
    int kills;
    bool trashed;
};

// Traces the two stages of quitting on the fake clock: SIGTERM goes out once in each case, SIGKILL
// follows only if the app is still there after the wait, and an app that survives both stops the
// uninstall before anything moves.
TEST_F(ApplicationsModelTest, QuitWaitsOnTheClockAndStopsWhenTheAppSurvives) {
    const std::vector<QuitCase> cases = {
        {"quits on SIGTERM", false, false, 0, true},
        {"needs SIGKILL", true, false, 1, true},
        {"survives even SIGKILL", true, true, 1, false},
    };
    for (const QuitCase& c : cases) {
        make();
        trashRequests.clear();
        setPlan(kBundle, editorPlan());
        selectAndMeasure(app("Editor", kBundle));
        processes->running = true;
        processes->survivesTerm = c.survivesTerm;
        processes->survivesKill = c.survivesKill;
        processes->terms = 0;
        processes->kills = 0;
        presenter->script({0});
        model->uninstallSelected();
        ASSERT_TRUE(settle(pool));
        FakePresenter::deliver();
        ASSERT_TRUE(settle(pool));
        EXPECT_EQ(processes->terms.load(), 1) << c.what;

        // Nothing moves before the first look after the signal.
        EXPECT_TRUE(trashRequests.empty()) << c.what;
        // A second call during the wait changes nothing.
        model->uninstallSelected();
        // No SIGKILL may go out within the first 29 polls, even for an app that ignores SIGTERM.
        tick(29);
        EXPECT_EQ(processes->kills.load(), 0) << c.what;
        // Another 23 polls, 52 in all, must be enough for the kill where one is needed and for the
        // decision between the Trash step and giving up.
        tick(1 + 20 + 2);
        EXPECT_EQ(processes->kills.load(), c.kills) << c.what;
        EXPECT_EQ(trashRequests.size(), c.trashed ? 1u : 0u) << c.what;
        EXPECT_EQ(presenter->requests().size(), 1u) << c.what;
        if (c.trashed) {
            EXPECT_TRUE(model->isUninstalling()) << c.what;
            EXPECT_EQ(model->banner(), std::nullopt) << c.what;
            answerTrash(TrashResult{.cancelled = true});
        } else {
            // Surviving ends with a banner, no Trash request and the checks kept, so the user can
            // try again as things stand.
            EXPECT_EQ(model->banner(),
                      std::string("Couldn't uninstall Editor \u2014 it is still running. Nothing was moved."))
                << c.what;
            EXPECT_EQ(model->checkedItemIDs().size(), 3u) << c.what;
        }
        EXPECT_FALSE(model->isUninstallBusy()) << c.what;
        // The poll timer must be gone in all three cases, or the model would go on looking for the
        // process.
        EXPECT_EQ(clock->activeTimers(), 0u) << c.what;
        model.reset();
        ASSERT_TRUE(settle(pool));
        // requests() keeps what earlier rounds asked, and each round expects one question, so the
        // next make() gets a new presenter.
        presenter = std::make_shared<FakePresenter>();
    }
}

// ---------------------------------------------------------------------------
// Outcomes

TrashResult moved(std::vector<std::string> paths, std::vector<std::string> failed = {}) {
    TrashResult result;
    for (const std::string& path : paths) result.succeeded.push_back(FileURL{path, true});
    for (const std::string& path : failed) result.failed.emplace_back(FileURL{path, true}, "refused");
    return result;
}

TEST_F(ApplicationsModelTest, OutcomesSetTheBannerAndWhatIsLeft) {
    struct Case {
        const char* what;
        bool bundleChecked;
        TrashResult result;
        std::optional<std::string> banner;
        bool inList;
        std::vector<std::string> planPaths;  // empty with `noPlan`
        bool noPlan;
        std::set<std::string> checked;
        // Absent when the bundle itself moved, since the model then forgets the app's measured
        // total.
        std::optional<std::int64_t> footprint;
    };
    // What a second measurement finds once support files and caches are gone: 1000 + 50 = 1050
    // bytes.
    AppUninstallPlan after = editorPlan();
    after.items = {item(kBundle, LeftoverKind::bundle, 1000), item(kGroup, LeftoverKind::groupContainer, 50)};
    // A new measurement shows only where something moved and the bundle stayed: these cases expect
    // the plan set below with the default checks, so the bundle is checked again even after it was
    // unchecked. In the partial case with the bundle gone, the old plan shrinks to support files,
    // caches and group container, and the two failed items stay checked. All failed and cancelled
    // keep the plan, the checks and the 1550 bytes.
    const std::vector<Case> cases = {
        {"complete", true, moved({kBundle, kSupport, kCaches}),
         "Uninstalled Editor \u2014 3 items moved to Trash", false, {}, true, {}, std::nullopt},
        {"leftovers, measured again", false, moved({kSupport, kCaches}), "Removed 2 items for Editor", true,
         {kBundle, kGroup}, false, {kBundle}, 1050},
        {"partial with the bundle", true, moved({kBundle}, {kSupport, kCaches}),
         "Partially uninstalled Editor \u2014 1 item moved to Trash, 2 failed", false, {kSupport, kCaches, kGroup},
         false, {kSupport, kCaches}, std::nullopt},
        {"partial without the bundle", true, moved({kSupport, kCaches}, {kBundle}),
         "Partially uninstalled Editor \u2014 2 items moved to Trash, 1 failed", true, {kBundle, kGroup}, false,
         {kBundle}, 1050},
        {"all failed", true, moved({}, {kBundle, kSupport, kCaches}), "Couldn't uninstall Editor \u2014 3 items failed",
         true, {kBundle, kSupport, kCaches, kGroup}, false, {kBundle, kSupport, kCaches}, 1550},
        {"cancelled", true, TrashResult{.cancelled = true}, std::nullopt, true, {kBundle, kSupport, kCaches, kGroup},
         false, {kBundle, kSupport, kCaches}, 1550},
    };
    // The loader lives across the cases and keeps counting its calls, so each round finishes the
    // next number rather than 0.
    std::size_t loads = 0;
    for (const Case& c : cases) {
        make();
        trashRequests.clear();
        setPlan(kBundle, editorPlan());
        const InstalledApp editor = app("Editor", kBundle, 1000);
        model->load(nullptr);
        ASSERT_TRUE(loader.finish(loads++, {editor, app("Other", "/A/Other.app", 5)}));
        ASSERT_TRUE(settle(pool));
        selectAndMeasure(editor);
        if (!c.bundleChecked) model->toggle(model->plan()->items[0]);
        // What is measured after leftovers went: the bundle and the group container.
        setPlan(kBundle, after);
        model->uninstallSelected();
        ASSERT_TRUE(settle(pool));
        ASSERT_EQ(trashRequests.size(), 1u) << c.what;
        answerTrash(c.result);
        EXPECT_EQ(model->banner(), c.banner) << c.what;
        const bool listed = std::any_of(model->apps().begin(), model->apps().end(),
                                        [](const InstalledApp& a) { return a.path == kBundle; });
        EXPECT_EQ(listed, c.inList) << c.what;
        // The selection stays on the app even where it left the list, so the banner and any
        // remaining leftovers still have their subject.
        EXPECT_EQ(model->selectedApp()->path, kBundle) << c.what;
        ASSERT_EQ(model->plan().has_value(), !c.noPlan) << c.what;
        if (model->plan()) {
            std::vector<std::string> paths;
            for (const LeftoverItem& i : model->plan()->items) paths.push_back(i.path);
            EXPECT_EQ(paths, c.planPaths) << c.what;
        }
        EXPECT_EQ(model->checkedItemIDs(), c.checked) << c.what;
        const auto found = model->knownFootprints().find(kBundle);
        EXPECT_EQ(found == model->knownFootprints().end() ? std::nullopt : std::optional(found->second), c.footprint)
            << c.what;
        EXPECT_FALSE(model->isUninstalling()) << c.what;
        EXPECT_FALSE(model->isUninstallBusy()) << c.what;
        model.reset();
        ASSERT_TRUE(settle(pool));
    }
}

// What moved is matched by its normal form, whatever the spelling the Trash
// answered with: the bundle moved, so the application leaves the list.
TEST_F(ApplicationsModelTest, AMovedPathMatchesWhateverItsSpelling) {
    std::size_t loads = 0;
    // Each spelling reduces to /Applications/Editor.app: a doubled slash, a single dot, a folder
    // undone by two dots and a trailing slash add nothing.
    for (const char* spelling : {"/Applications/Editor.app", "/Applications//Editor.app", "/Applications/./Editor.app",
                                 "/Applications/Old/../Editor.app", "/Applications/Editor.app/"}) {
        SCOPED_TRACE(spelling);
        make();
        trashRequests.clear();
        setPlan(kBundle, editorPlan());
        const InstalledApp editor = app("Editor", kBundle, 1000);
        model->load(nullptr);
        ASSERT_TRUE(loader.finish(loads++, {editor}));
        ASSERT_TRUE(settle(pool));
        selectAndMeasure(editor);
        model->uninstallSelected();
        ASSERT_TRUE(settle(pool));
        ASSERT_EQ(trashRequests.size(), 1u);
        // Only the bundle's path varies. Compared letter by letter, four of the five spellings
        // would leave the app in the list and its plan on show.
        answerTrash(moved({spelling, kSupport, kCaches}));
        EXPECT_EQ(model->banner(), std::string("Uninstalled Editor \u2014 3 items moved to Trash"));
        EXPECT_TRUE(model->apps().empty());
        EXPECT_FALSE(model->plan().has_value());
        model.reset();
        ASSERT_TRUE(settle(pool));
    }
}

TEST_F(ApplicationsModelTest, AnotherAppSelectedDuringTheTrashStepKeepsItsPlan) {
    make();
    setPlan(kBundle, editorPlan());
    selectAndMeasure(app("Editor", kBundle));
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_TRUE(model->isUninstalling());

    const InstalledApp other = app("Other", "/A/Other.app", 5);
    // The Trash step of Editor is still waiting here, so its answer arrives while another app is
    // selected. The plan is copied first to show that the answer leaves it alone.
    selectAndMeasure(other);
    const AppUninstallPlan otherPlan = *model->plan();
    answerTrash(moved({kBundle, kSupport, kCaches}));
    EXPECT_EQ(model->banner(), std::string("Uninstalled Editor \u2014 3 items moved to Trash"));
    EXPECT_EQ(model->selectedApp()->path, other.path);
    EXPECT_EQ(model->plan(), otherPlan);
    EXPECT_EQ(model->checkedItemIDs(), std::set<std::string>{other.path});
    EXPECT_EQ(model->knownFootprints().count(kBundle), 0u);
}


// ---------------------------------------------------------------------------
// AppImages and Flatpak applications

const std::string kFlatpakFolder = "/home/tester/.local/share/flatpak/app/org.example.Notes";
const std::string kContainer = "/home/tester/.var/app/org.example.Notes";
const std::string kAutostart = "/home/tester/.config/autostart/org.example.Notes.desktop";

InstalledApp notesFlatpak(bool system = false) {
    InstalledApp notes = app("Example Notes", kFlatpakFolder, 7000, {}, "org.example.Notes");
    notes.kind = ApplicationKind::flatpak;
    notes.flatpakRef = "app/org.example.Notes/x86_64/stable";
    // Overrides what app() derived from the path: this folder lies in the home, so the flag alone
    // tells a system-wide installation apart.
    notes.isSystemApp = system;
    return notes;
}

AppUninstallPlan notesPlan() {
    AppUninstallPlan plan;
    plan.app.path = kFlatpakFolder;
    plan.app.name = "Example Notes";
    plan.app.bundleIdentifier = "org.example.Notes";
    plan.items = {item(kFlatpakFolder, LeftoverKind::bundle, 7000), item(kContainer, LeftoverKind::container, 400),
                  item(kAutostart, LeftoverKind::launchAgent, 10)};
    return plan;
}

// Record of the command fake: the program and arguments of each call, and the answer to return.
// Tests share it with the service by pointer, so it lives as long as either needs it.
struct FlatpakRun {
    std::vector<std::vector<std::string>> calls;
    std::optional<CommandResult> answer = CommandResult{0, "", ""};
};

// The question shows the command as it runs, with no place a line may break
// inside it.
void expectCommandOnOneLine(const QString& message, const char* command) {
    QString shown = message;
    // Turns the message back into plain text for the search: word joiners are removed, while
    // no-break spaces and non-breaking hyphens are replaced one for one by ordinary ones.
    shown.remove(QChar(0x2060));
    shown.replace(QChar(0x00A0), QLatin1Char(' '));
    shown.replace(QChar(0x2011), QLatin1Char('-'));
    const qsizetype start = shown.indexOf(QString::fromUtf8(command));
    ASSERT_GE(start, 0) << message.toStdString();
    // The same span in the message as sent: from the command's start to its
    // closing quotation mark.
    qsizetype from = 0;
    // Finds the same place in the message as sent. Since only the word joiners were removed, each
    // other character counts once: with start at 40 and two joiners before it, from ends at 42.
    for (qsizetype plain = 0; plain < start; ++from) {
        if (message[from] != QChar(0x2060)) ++plain;
    }
    const qsizetype end = message.indexOf(QChar(0x201D), from);
    ASSERT_GT(end, from);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, message);
    // From the command's start, the next place where a line may break must not come before the
    // closing mark. An ordinary space inside the command would give an earlier one.
    lines.setPosition(from);
    EXPECT_GE(lines.toNextBoundary(), end) << "a line may break inside " << message.toStdString();
}

TEST_F(ApplicationsModelTest, AFlatpakIsRemovedByFlatpakAndOnlyThenItsLeftoversMove) {
    struct Case {
        const char* what;
        int confirmAnswer;
        std::optional<CommandResult> answer;
        std::optional<std::string> banner;
        bool programRuns;
        bool leftoversMove;
        bool stillListed;
        // The Trash's own second question about the leftovers is declined.
        bool trashDeclined = false;
    };
    // Only exit code 0 lets the leftovers go to the Trash. A failure shows the program's error
    // text without its final line break, a time-out has its own sentence instead of the text, and
    // each of them keeps the app listed. A declined second question does not undo the removal: the
    // app is gone and the banner names what stayed.
    const std::vector<Case> cases = {
        {"exit 0", 0, CommandResult{0, "", ""}, "Uninstalled Example Notes \u2014 1 item moved to Trash", true, true,
         false},
        {"the Trash's second question declined", 0, CommandResult{0, "", ""},
         "Uninstalled Example Notes \u2014 left in place: ~/.var/app/org.example.Notes", true, true, false, true},
        {"non-zero with its error text", 0, CommandResult{1, "", "error: org.example.Notes/x86_64/stable not installed\n"},
         "Couldn't uninstall Example Notes \u2014 error: org.example.Notes/x86_64/stable not installed", true, false,
         true},
        {"time-out", 0, CommandResult{Shell::timedOutExitCode, "", "timed out after 120.0s"},
         "Couldn't uninstall Example Notes \u2014 flatpak did not finish within 120 seconds.", true, false, true},
        {"declined", 1, CommandResult{0, "", ""}, std::nullopt, false, false, true},
    };
    std::size_t loads = 0;
    for (const Case& c : cases) {
        auto run = std::make_shared<FlatpakRun>();
        run->answer = c.answer;
        std::vector<bool> confirms;
        make([&](ApplicationsModel::Services& services) {
            // The lookup knows no name, so the folders follow from the given home and not from the
            // machine that runs the test.
            LinuxAppFolders folders = LinuxAppFolders::forHome("/home/tester", [](const char*) {
                return std::optional<std::string>();
            });
            folders.flatpakProgram = "/usr/bin/flatpak";
            services.linuxFolders = folders;
            services.runCommand = [run](const std::string& path, const std::vector<std::string>& arguments, double) {
                std::vector<std::string> call{path};
                call.insert(call.end(), arguments.begin(), arguments.end());
                run->calls.push_back(call);
                return run->answer;
            };
            services.measureAppPlan = [](const InstalledApp&) { return notesPlan(); };
            // Replaces the fixture's action, which insists on a confirmation, and records the flag
            // instead. confirms is local to the round, so the model is reset before the round
            // ends.
            services.trashAction = [this, &confirms](std::vector<FileURL> urls, bool confirm,
                                                     std::function<void(TrashResult)> done) {
                trashRequests.push_back(urls);
                confirms.push_back(confirm);
                trashDone = std::move(done);
            };
        });
        trashRequests.clear();
        model->load(nullptr);
        ASSERT_TRUE(loader.finish(loads++, {notesFlatpak(), app("Other", "/A/Other.app", 5)}));
        ASSERT_TRUE(settle(pool));
        selectAndMeasure(notesFlatpak());
        // The autostart entry starts unchecked; the app folder and the container are checked.
        EXPECT_EQ(model->checkedItemIDs(), (std::set<std::string>{kFlatpakFolder, kContainer})) << c.what;
        presenter->script({c.confirmAnswer});
        model->uninstallSelected();
        ASSERT_TRUE(settle(pool));
        presenter->deliver();
        ASSERT_TRUE(settle(pool));
        ASSERT_FALSE(presenter->requests().empty()) << c.what;
        EXPECT_EQ(presenter->requests().back().confirmation.title,
                  QStringLiteral("Uninstall \u201CExample Notes\u201D?"))
            << c.what;
        // Button 1 is the one that declines, so accepting the dialog's default removes nothing.
        EXPECT_EQ(presenter->requests().back().confirmation.defaultButton, 1) << c.what;
        expectCommandOnOneLine(presenter->requests().back().confirmation.message,
                               "flatpak uninstall --user app/org.example.Notes/x86_64/stable");
        if (c.programRuns) {
            ASSERT_EQ(run->calls.size(), 1u) << c.what;
            // The program runs by its full path and with --noninteractive, which the question
            // leaves out: the user has answered already, and flatpak must not wait for input of
            // its own.
            EXPECT_EQ(run->calls[0], (std::vector<std::string>{"/usr/bin/flatpak", "uninstall", "--user",
                                                                "--noninteractive",
                                                                "app/org.example.Notes/x86_64/stable"}))
                << c.what;
        } else {
            EXPECT_TRUE(run->calls.empty()) << c.what;
        }
        if (c.leftoversMove) {
            // The installation's folder is never moved: only the checked leftover goes.
            ASSERT_EQ(trashRequests.size(), 1u) << c.what;
            ASSERT_EQ(trashRequests[0].size(), 1u) << c.what;
            EXPECT_EQ(trashRequests[0][0].path, kContainer) << c.what;
            EXPECT_FALSE(confirms[0]) << c.what;  // asked once already
            // Both answers follow a successful removal. Declining only leaves the container in
            // place; the app still leaves the list.
            answerTrash(c.trashDeclined ? TrashResult{{}, {}, true, std::nullopt} : moved({kContainer}));
        } else {
            EXPECT_TRUE(trashRequests.empty()) << c.what;
        }
        EXPECT_EQ(model->banner(), c.banner) << c.what;
        const bool listed = std::any_of(model->apps().begin(), model->apps().end(),
                                        [](const InstalledApp& a) { return a.path == kFlatpakFolder; });
        EXPECT_EQ(listed, c.stillListed) << c.what;
        EXPECT_EQ(model->plan().has_value(), c.stillListed) << c.what;
        EXPECT_FALSE(model->isUninstalling()) << c.what;
        EXPECT_FALSE(model->isUninstallBusy()) << c.what;
        model.reset();
        ASSERT_TRUE(settle(pool));
    }
}

// The app has the same checked items as in the test above, but its system flag stops the uninstall
// before the question, the command and the Trash.
TEST_F(ApplicationsModelTest, ASystemWideFlatpakIsNeverRemoved) {
    auto run = std::make_shared<FlatpakRun>();
    make([&](ApplicationsModel::Services& services) {
        services.runCommand = [run](const std::string& path, const std::vector<std::string>&, double) {
            run->calls.push_back({path});
            return run->answer;
        };
        services.measureAppPlan = [](const InstalledApp&) { return notesPlan(); };
    });
    selectAndMeasure(notesFlatpak(true));
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    EXPECT_EQ(model->banner(), std::string("System apps can't be removed."));
    EXPECT_TRUE(presenter->requests().empty());
    EXPECT_TRUE(run->calls.empty());
    EXPECT_TRUE(trashRequests.empty());
}

TEST_F(ApplicationsModelTest, AnAppImageGoesToTheTrashWithOnlyTheLeftoversTheUserChecks) {
    testing::TempDir dir;
    // Real files this time: the plan is found on disk, not in the fixture's table, whose fallback
    // would hold one item and not two.
    dir.writeSize("home/Applications/nvim.appimage", 100);
    dir.writeSize("home/.config/nvim/init.lua", 10);
    make([&](ApplicationsModel::Services& services) {
        services.home = dir / "home";
        services.linuxFolders = LinuxAppFolders::forHome(dir / "home", [](const char*) {
            return std::optional<std::string>();
        });
    });
    InstalledApp nvim = app("nvim", dir / "home/Applications/nvim.appimage", 100);
    nvim.kind = ApplicationKind::appImage;
    selectAndMeasure(nvim);
    ASSERT_EQ(model->plan()->items.size(), 2u);
    // Found by the name alone: the user's own editor settings stay unless checked.
    EXPECT_EQ(model->checkedItemIDs(), std::set<std::string>{nvim.path});
    model->uninstallSelected();
    ASSERT_TRUE(settle(pool));
    ASSERT_EQ(trashRequests.size(), 1u);
    ASSERT_EQ(trashRequests[0].size(), 1u);
    EXPECT_EQ(trashRequests[0][0].path, nvim.path);
}

// A move from another screen reaches the list through the removed set: what
// moved (or lies in a folder that moved) leaves the list, the selection and
// the plan at once; the rest stays, and a path the tree does not hold
// matches nothing.
TEST_F(ApplicationsModelTest, WhatMovedFromAnotherScreenLeavesTheListAndThePlan) {
    const std::string tool = "/home/tester/Applications/Tool-1.0.AppImage";
    const std::string other = "/home/tester/Applications/Other-2.AppImage";
    struct Case {
        const char* what;
        std::vector<std::string> moved;  // below /home/tester
        std::string selected;
        std::vector<std::string> apps;
        std::optional<std::set<std::string>> planItems;  // absent: nothing selected
    };
    const std::set<std::string> editorItems{kBundle, kSupport, kCaches, kGroup};
    // Library takes the caches and the group container with it, leaving the bundle and the support
    // files, 1000 + 300 = 1300 bytes. Documents is part of the tree but holds no app and no
    // leftover, so nothing changes.
    const std::vector<Case> cases = {
        {"an AppImage", {"Applications/Tool-1.0.AppImage"}, kBundle, {"Editor", "Other"}, editorItems},
        {"a leftover of the shown plan", {".local/share/Editor"}, kBundle, {"Editor", "Tool", "Other"},
         std::set<std::string>{kBundle, kCaches, kGroup}},
        {"a folder above two leftovers", {"Library"}, kBundle, {"Editor", "Tool", "Other"},
         std::set<std::string>{kBundle, kSupport}},
        {"the selected AppImage", {"Applications/Tool-1.0.AppImage"}, tool, {"Editor", "Other"}, std::nullopt},
        {"nothing the list holds", {"Documents"}, kBundle, {"Editor", "Tool", "Other"}, editorItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree covers only the home folder. Editor's bundle in /Applications lies outside it,
        // so no move here can take the bundle out of the plan.
        testing::TreeBuilder builder("/home/tester");
        builder.file("Applications/Tool-1.0.AppImage", 100);
        builder.file("Applications/Other-2.AppImage", 100);
        builder.file(".local/share/Editor/state", 300);
        builder.file("Library/Caches/com.example.editor/blob", 200);
        builder.file("Library/Group Containers/group.com.example.editor/data", 50);
        builder.file("Documents/letter.txt", 5);
        const NodeRef root = builder.build();
        make();
        setPlan(kBundle, editorPlan());
        const std::size_t call = loader.count();
        model->load(nullptr);
        ASSERT_TRUE(loader.finish(call, {app("Editor", kBundle, 1000), app("Tool", tool, 100), app("Other", other, 90)}));
        ASSERT_TRUE(settle(pool));
        selectAndMeasure(c.selected == kBundle ? app("Editor", kBundle, 1000) : app("Tool", tool, 100));

        RemovedNodes removed;
        for (const std::string& path : c.moved) removed.insert(testing::nodeAt(root, path));
        // The effect must be there when the call returns: nothing is settled or flushed before the
        // checks.
        model->leaveRemoved(root, removed);

        EXPECT_EQ(names(model->apps()), c.apps);
        if (!c.planItems) {
            EXPECT_FALSE(model->selectedApp().has_value());
            EXPECT_FALSE(model->plan().has_value());
            EXPECT_TRUE(model->checkedItemIDs().empty());
            EXPECT_EQ(model->knownFootprints().count(tool), 0u);
        } else {
            ASSERT_TRUE(model->plan().has_value());
            const std::vector<std::string> paths = model->plan()->paths();
            EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), *c.planItems);
            for (const std::string& checked : model->checkedItemIDs())
                EXPECT_EQ(c.planItems->count(checked), 1u) << checked << " is checked but gone";
            // The recorded total follows the smaller plan without a new measurement: the table
            // still holds the full one.
            EXPECT_EQ(model->knownFootprints().at(kBundle), model->plan()->totalAllocatedSize());
        }
        model.reset();
        ASSERT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }
}

}  // namespace
}  // namespace tarnwick
