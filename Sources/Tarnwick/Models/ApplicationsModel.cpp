/*
 * Keeps the list of installed applications and, for the selected one, the plan of files that
 * uninstalling would take, with a tick for each. A load scans on a worker, sends partial lists to
 * the GUI thread and ends with the final one. Selecting an application measures its plan on a
 * second task, and `adopt` then stores the plan, its default ticks and its total size together.
 * Those totals, kept by path, replace the listed size in sorting and display. Late answers are
 * dropped by comparing a load number or the selected path, so code that starts or cancels work has
 * to keep these up to date.
 */
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/TrashActivity.h"
#include "Tarnwick/Models/ApplicationsUninstallRun.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "Tarnwick/Models/ApplicationsUninstallRun.h"
#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Services/ProcessControl.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/ProcessTable.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Reclaim/LinuxUninstallPlan.h"
#include "TarnwickCore/Support/LocalizedOrder.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Sort options and sections

std::string_view rawValue(ApplicationSortOption option) {
    switch (option) {
        case ApplicationSortOption::size: return "size";
        case ApplicationSortOption::name: return "name";
        case ApplicationSortOption::lastUsed: return "lastUsed";
    }
    // Reached only by a value outside the enumeration, which then reads as size.
    return "size";
}

// Searches by comparing with `rawValue`, so the two directions cannot disagree. The match is
// exact: "lastUsed" is found, "lastused" gives nullopt. A new option has to be added to this list
// too, or its text will not be recognised.
std::optional<ApplicationSortOption> applicationSortOptionFromRawValue(std::string_view raw) {
    for (ApplicationSortOption option :
         {ApplicationSortOption::size, ApplicationSortOption::name, ApplicationSortOption::lastUsed}) {
        if (rawValue(option) == raw) return option;
    }
    return std::nullopt;
}

// Labels for display only. The lookup above compares raw values, so rewording a label does not
// affect reading an option back.
std::string_view displayName(ApplicationSortOption option) {
    switch (option) {
        case ApplicationSortOption::size: return "Size";
        case ApplicationSortOption::name: return "Name";
        case ApplicationSortOption::lastUsed: return "Last used";
    }
    return "Size";
}

namespace {

// An initializer_list does not own its elements. The arrays behind `kinds` live as long as the
// table because the rows are written in place with braces; a row filled from a temporary list
// would be left dangling.
struct SectionRow {
    const char* title;
    std::initializer_list<LeftoverKind> kinds;
};

// The detail pane's groups, in the order shown; every kind is in one row.
// On Linux the application scripts are the desktop entries of the menu.
const std::array<SectionRow, 8>& sectionTable() {
    // The size is part of the type: a ninth row does not compile until the 8 is raised here and in
    // the return type, while a missing row would leave one with a null title and no kinds.
    static const std::array<SectionRow, 8> table{{
        {"Application Binary", {LeftoverKind::bundle}},
        {"Support Files", {LeftoverKind::applicationSupport}},
        {"Menu Entries", {LeftoverKind::applicationScripts}},
        {"Caches", {LeftoverKind::caches}},
        {"Preferences", {LeftoverKind::preferences}},
        {"Logs", {LeftoverKind::logs}},
        {"Containers", {LeftoverKind::container, LeftoverKind::groupContainer}},
        {"Other Files",
         {LeftoverKind::savedState, LeftoverKind::httpStorage, LeftoverKind::webKit, LeftoverKind::launchAgent,
          LeftoverKind::launchDaemon, LeftoverKind::cookies, LeftoverKind::receipts}},
    }};
    return table;
}

// Kinds that need a deliberate tick. Group containers share a section with ordinary containers,
// which are not held back here, so that section can open partly ticked.
bool startsUnchecked(LeftoverKind kind) {
    return kind == LeftoverKind::groupContainer || kind == LeftoverKind::launchAgent ||
           kind == LeftoverKind::launchDaemon || kind == LeftoverKind::receipts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

ApplicationsModel::ApplicationsModel(Services services, QObject* parent)
    : ScreenModel(parent),
      services_(std::move(services)),
      loadTask_(this, services_.pool),
      planTask_(this, services_.pool),
      remeasureTask_(this, services_.pool),
      processTask_(this, services_.pool) {
    // Services given by the caller are kept and only the missing ones are filled in. The order
    // matters: the clock has to exist before the trash activity takes it, and `measurePlan` before
    // `measureAppPlan` copies it.
    home_ = services_.home.value_or(homeFolderOrNothing());
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    trashActivity_ = new TrashActivity(services_.clock, this);
    if (!services_.processControl) services_.processControl = std::make_shared<LinuxProcessControl>();
    if (!services_.loadApps) {
        // The folders are fixed when the model is made; the Linux ones (read
        // from files and the PATH) are read on the worker, at each load.
        InstalledApps search(InstalledApps::defaultSearchPaths(home_), home_);
        // Captures copies and not `this`, so the worker never reads the model's members.
        services_.loadApps = [search, given = services_.linuxFolders, home = home_](
                                 const InstalledApps::TreeLookup& lookup,
                                 const InstalledApps::PartialResults& partial, std::stop_token stop) {
            const LinuxApplications linux(given ? *given : LinuxAppFolders::forHome(home));
            return scanAllApplications(search, linux, true, DiskScanner(), lookup, partial, stop);
        };
    }
    if (!services_.measurePlan) {
        AppUninstaller uninstaller(home_, "/Library");
        services_.measurePlan = [uninstaller](const std::string& bundlePath) {
            return uninstaller.plan(bundlePath, true, DiskScanner());
        };
    }
    // Chooses by kind: a bundle is measured by its path through `measurePlan`, anything else by
    // the Linux uninstaller. A caller that replaces only `measurePlan` therefore changes bundles
    // alone.
    if (!services_.measureAppPlan) {
        services_.measureAppPlan = [bundles = services_.measurePlan, given = services_.linuxFolders,
                                    home = home_](const InstalledApp& app) {
            if (app.kind == ApplicationKind::bundle) return bundles(app.path);
            return LinuxUninstaller(given ? *given : LinuxAppFolders::forHome(home)).plan(app, true, DiskScanner());
        };
    }
}

ApplicationsModel::ApplicationsModel(QObject* parent) : ApplicationsModel(Services{}, parent) {}

ApplicationsModel::~ApplicationsModel() = default;

// ---------------------------------------------------------------------------
// Setters: each notifies only on a real change

void ApplicationsModel::setApps(std::vector<InstalledApp> value) {
    // The value is compared before the move and stored before the signal, so a slot that reads the
    // model back sees the new list. The other setters that emit keep the same order.
    if (apps_ == value) return;
    apps_ = std::move(value);
    emit appsChanged();
}

void ApplicationsModel::setIsLoadingApps(bool value) {
    if (isLoadingApps_ == value) return;
    isLoadingApps_ = value;
    emit isLoadingAppsChanged();
}

// Sends no signal, unlike its neighbours: the flag is only read by `cancelLoad` and
// `shouldLoadOnAppearance`.
void ApplicationsModel::setHasLoadTask(bool value) {
    hasLoadTask_ = value;
}

void ApplicationsModel::setSearchText(std::string text) {
    if (searchText_ == text) return;
    searchText_ = std::move(text);
    emit searchTextChanged();
}

void ApplicationsModel::setShowSystemApps(bool value) {
    if (showSystemApps_ == value) return;
    showSystemApps_ = value;
    emit showSystemAppsChanged();
}

void ApplicationsModel::setSortOption(ApplicationSortOption option) {
    if (sortOption_ == option) return;
    sortOption_ = option;
    emit sortOptionChanged();
}

void ApplicationsModel::setSelectedApp(std::optional<InstalledApp> value) {
    if (selectedApp_ == value) return;
    selectedApp_ = std::move(value);
    emit selectedAppChanged();
}

void ApplicationsModel::setPlan(std::optional<AppUninstallPlan> value) {
    if (plan_ == value) return;
    plan_ = std::move(value);
    emit planChanged();
}

void ApplicationsModel::setIsLoadingPlan(bool value) {
    if (isLoadingPlan_ == value) return;
    isLoadingPlan_ = value;
    emit isLoadingPlanChanged();
}

void ApplicationsModel::setCheckedItemIDs(std::set<std::string> value) {
    if (checkedItemIDs_ == value) return;
    checkedItemIDs_ = std::move(value);
    emit checkedItemIDsChanged();
}

void ApplicationsModel::setIsUninstalling(bool value) {
    if (isUninstalling_ == value) return;
    isUninstalling_ = value;
    emit isUninstallingChanged();
}

void ApplicationsModel::setBanner(std::optional<std::string> value) {
    if (banner_ == value) return;
    banner_ = std::move(value);
    emit bannerChanged();
}

// No value means forget the path. Writing the figure already stored, or forgetting an unknown
// path, returns before the signal.
void ApplicationsModel::setFootprint(const std::string& path, std::optional<std::int64_t> bytes) {
    auto found = knownFootprints_.find(path);
    if (bytes) {
        if (found != knownFootprints_.end() && found->second == *bytes) return;
        knownFootprints_[path] = *bytes;
    } else {
        if (found == knownFootprints_.end()) return;
        knownFootprints_.erase(found);
    }
    emit knownFootprintsChanged();
}

// ---------------------------------------------------------------------------
// The list

void ApplicationsModel::load(const std::shared_ptr<const ScanResult>& scan) {
    loadTask_.stop();
    setIsLoadingApps(true);
    listComplete_ = false;
    // Marks everything this load sends. If a load numbered 4 is replaced by number 5, a partial
    // list of the old one still waiting in the GUI queue carries 4 and is dropped when it runs.
    const std::uint64_t generation = ++loadGeneration_;
    InstalledApps::TreeLookup lookup;
    if (scan) lookup = scan->treeLookup();

    QPointer<ApplicationsModel> self(this);
    InstalledApps::PartialResults partial = [self, generation](const std::vector<InstalledApp>& apps) {
        // Called while the loader is still working, so the list is copied into the posted call.
        // The model and the load number are checked there, on the GUI thread. A partial list
        // replaces the shown one but leaves `listComplete_` false.
        postToGuiThread([self, generation, apps] {
            if (!self || self->loadGeneration_ != generation) return;
            self->setApps(apps);
        });
    };
    loadTask_.start(
        [loader = services_.loadApps, lookup = std::move(lookup), partial = std::move(partial)](
            std::stop_token stop) { return loader(lookup, partial, stop); },
        [this, generation](std::vector<InstalledApp> apps) {
            if (loadGeneration_ != generation) return;
            // The list lands before the loading flag falls, so whoever reacts to the end of
            // loading already finds the final list.
            setApps(std::move(apps));
            listComplete_ = true;
            setIsLoadingApps(false);
            setHasLoadTask(false);
        });
    // Set after the start, which relies on the completion not running inside `start`: its
    // `setHasLoadTask(false)` would be overwritten here and later appearances would not load.
    setHasLoadTask(true);
}

void ApplicationsModel::cancelLoad() {
    if (hasLoadTask_) loadTask_.stop();
    setHasLoadTask(false);
    setIsLoadingApps(false);
    // A load that was running never landed its final list, so the list it
    // leaves stays incomplete; a cancel while idle keeps a final list final.
    ++loadGeneration_;
}

// The reason makes no difference, and only the list's load is cancelled; plan measurements are
// left to run.
void ApplicationsModel::stopWork(StopReason) { cancelLoad(); }

// A list of 12 left by a cancelled load is loaded again, a complete list of 12 is not. A complete
// but empty list is loaded again at each appearance.
bool ApplicationsModel::shouldLoadOnAppearance() const {
    return !hasLoadTask_ && (apps_.empty() || !listComplete_);
}

std::vector<InstalledApp> ApplicationsModel::filteredSortedApps() const {
    return filteredSortedApps(apps_, searchText_, showSystemApps_, sortOption_, knownFootprints_);
}

std::vector<InstalledApp> ApplicationsModel::filteredSortedApps(
    const std::vector<InstalledApp>& apps, const std::string& searchText, bool showSystemApps,
    ApplicationSortOption sortOption, const std::map<std::string, std::int64_t>& footprints) {
    // Trimmed first, so a search of spaces alone filters nothing out.
    const QString search = utf8Text(searchText).trimmed();
    std::vector<InstalledApp> shown;
    shown.reserve(apps.size());
    for (const InstalledApp& app : apps) {
        if (!showSystemApps && app.isSystemApp) continue;
        if (!search.isEmpty() && !utf8Text(app.name).contains(search, Qt::CaseInsensitive)) continue;
        shown.push_back(app);
    }
    // Each sort is stable, so applications that compare equal keep their order from the loaded
    // list.
    switch (sortOption) {
        case ApplicationSortOption::size: {
            // A measured footprint wins over the size found by the scan: an application listed at
            // 50 but measured at 200 goes before one listed at 120.
            auto size = [&footprints](const InstalledApp& app) {
                auto found = footprints.find(app.path);
                return found != footprints.end() ? found->second : app.allocatedSize;
            };
            std::stable_sort(shown.begin(), shown.end(),
                             [&](const InstalledApp& a, const InstalledApp& b) { return size(a) > size(b); });
            break;
        }
        case ApplicationSortOption::name: {
            const LocalizedOrder order;
            std::stable_sort(shown.begin(), shown.end(), [&order](const InstalledApp& a, const InstalledApp& b) {
                return order.compare(a.name, b.name) < 0;
            });
            break;
        }
        case ApplicationSortOption::lastUsed:
            std::stable_sort(shown.begin(), shown.end(), [](const InstalledApp& a, const InstalledApp& b) {
                // Newest first, with undated applications after all dated ones. Two undated ones
                // compare false both ways, which keeps the strict ordering that `std::stable_sort`
                // requires.
                if (a.lastOpened && b.lastOpened) return *a.lastOpened > *b.lastOpened;
                return a.lastOpened.has_value() && !b.lastOpened.has_value();
            });
            break;
    }
    return shown;
}

// Uses the same fallback as the sort by size, so the figure shown and the place in the list agree.
std::int64_t ApplicationsModel::footprint(const InstalledApp& app) const {
    auto found = knownFootprints_.find(app.path);
    return found != knownFootprints_.end() ? found->second : app.allocatedSize;
}

// ---------------------------------------------------------------------------
// Selection, plan and checks

bool ApplicationsModel::isSelected(const std::string& bundlePath) const {
    return selectedApp_ && selectedApp_->path == bundlePath;
}

void ApplicationsModel::select(const InstalledApp& app) {
    // Selecting the same application again keeps its plan and the user's ticks, and measures
    // nothing.
    if (isSelected(app.path)) return;
    setSelectedApp(app);
    // The previous plan and ticks go before the measurement starts, so they are not shown under
    // the new application.
    setPlan(std::nullopt);
    setCheckedItemIDs({});
    setBanner(std::nullopt);
    setIsLoadingPlan(true);
    planTask_.start([measure = services_.measureAppPlan, app](std::stop_token) { return measure(app); },
                    [this, app](AppUninstallPlan plan) {
                        // If B was selected while A was being measured, A's answer stops here and
                        // the loading flag stays up for B.
                        if (!isSelected(app.path)) return;
                        adopt(std::move(plan), app);
                        setIsLoadingPlan(false);
                    });
}

// Takes whatever is in the removed set out of the list, the selection and the plan. A path with no
// node in this tree counts as still there.
void ApplicationsModel::leaveRemoved(const NodeRef& root, const RemovedNodes& removed) {
    if (!root || removed.isEmpty()) return;
    // A few dozen applications and leftovers, each looked up once.
    NodeResolver resolver(root);
    const auto moved = [&](const std::string& path) {
        const NodeRef node = resolver.node(path);
        return node && removed.contains(*node);
    };
    std::vector<InstalledApp> kept;
    std::vector<std::string> gone;
    // Sorted into two lists first, because `setApps` replaces the very vector this loop walks.
    for (const InstalledApp& app : apps_) {
        if (moved(app.path)) {
            gone.push_back(app.path);
        } else {
            kept.push_back(app);
        }
    }
    if (!gone.empty()) {
        setApps(std::move(kept));
        for (const std::string& path : gone) setFootprint(path, std::nullopt);
    }
    // Checked apart from the list, since the selection is its own copy. Once it is cleared no plan
    // is left to trim, hence the early return.
    if (selectedApp_ && moved(selectedApp_->path)) {
        planTask_.stop();
        setSelectedApp(std::nullopt);
        setPlan(std::nullopt);
        setCheckedItemIDs({});
        setIsLoadingPlan(false);
        return;
    }
    if (!plan_) return;
    // Works on copies because the setters compare with the stored values: a plan edited in place
    // would look unchanged and send no signal.
    AppUninstallPlan plan = *plan_;
    std::set<std::string> checked = checkedItemIDs_;
    const auto erased = std::erase_if(plan.items, [&](const LeftoverItem& item) {
        if (!moved(item.path)) return false;
        checked.erase(item.id());
        return true;
    });
    if (erased == 0) return;
    // Has to come before the plan is moved away below. With items of 100, 30 and 20, losing the 30
    // sets the footprint to 120.
    if (selectedApp_) setFootprint(selectedApp_->path, plan.totalAllocatedSize());
    setPlan(std::move(plan));
    setCheckedItemIDs(std::move(checked));
}

// The total and the default ticks are taken from the plan before it is moved into place. Ticks the
// user had changed are replaced by the defaults.
void ApplicationsModel::adopt(AppUninstallPlan plan, const InstalledApp& app) {
    setSelectedApp(app);
    const std::int64_t total = plan.totalAllocatedSize();
    std::set<std::string> checked = defaultCheckedIDs(plan);
    setPlan(std::move(plan));
    setCheckedItemIDs(std::move(checked));
    setFootprint(app.path, total);
}

// Measures again on a task of its own, so it does not replace the measurement started by `select`.
// The selection is tested at both ends because it can change in between: an application no longer
// selected only gets its footprint updated.
void ApplicationsModel::remeasure(const InstalledApp& app) {
    if (isSelected(app.path)) setIsLoadingPlan(true);
    remeasureTask_.start(
        [measure = services_.measureAppPlan, app](std::stop_token) { return measure(app); },
        [this, app](AppUninstallPlan plan) {
            if (isSelected(app.path)) {
                adopt(std::move(plan), app);
                // A measurement of the new selection still running ends the loading itself.
                if (!planTask_.isRunning()) setIsLoadingPlan(false);
            } else {
                setFootprint(app.path, plan.totalAllocatedSize());
            }
        });
}

std::set<std::string> ApplicationsModel::defaultCheckedIDs(const AppUninstallPlan& plan) {
    std::set<std::string> ids;
    for (const LeftoverItem& item : plan.items) {
        // The kind and the item itself must both allow the tick: a cache entry starts ticked
        // unless its own flag is set, a receipt starts unticked whatever its flag says.
        if (!startsUnchecked(item.kind) && !item.startsUnchecked) ids.insert(item.id());
    }
    return ids;
}

void ApplicationsModel::toggle(const LeftoverItem& item) {
    std::set<std::string> checked = checkedItemIDs_;
    // `erase` returns how many ids it removed: 1 means the item was ticked and is now off, 0 means
    // it was off and is inserted.
    if (!checked.erase(item.id())) checked.insert(item.id());
    setCheckedItemIDs(std::move(checked));
}

// Follows the plan's order, not the order of the ids, and skips an id that has no item in the
// plan. Without a plan the result is empty.
std::vector<LeftoverItem> ApplicationsModel::checkedItems() const {
    std::vector<LeftoverItem> items;
    if (!plan_) return items;
    for (const LeftoverItem& item : plan_->items) {
        if (checkedItemIDs_.count(item.id()) != 0) items.push_back(item);
    }
    return items;
}

std::int64_t ApplicationsModel::checkedTotalSize() const {
    std::int64_t total = 0;
    for (const LeftoverItem& item : checkedItems()) total += item.allocatedSize;
    return total;
}

std::vector<ApplicationLeftoverSection> ApplicationsModel::leftoverSections() const {
    return plan_ ? leftoverSections(*plan_) : std::vector<ApplicationLeftoverSection>{};
}

// Sections come in the table's order and items in the plan's: a cache, the binary and a second
// cache give "Application Binary" with one item, then "Caches" with two. Sections without items
// are left out, and a kind in no row would not be shown at all, so a new kind needs a row.
std::vector<ApplicationLeftoverSection> ApplicationsModel::leftoverSections(const AppUninstallPlan& plan) {
    std::vector<ApplicationLeftoverSection> sections;
    for (const SectionRow& row : sectionTable()) {
        ApplicationLeftoverSection section{row.title, {}};
        for (const LeftoverItem& item : plan.items) {
            if (std::find(row.kinds.begin(), row.kinds.end(), item.kind) != row.kinds.end())
                section.items.push_back(item);
        }
        if (!section.items.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace tarnwick
