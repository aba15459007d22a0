// ApplicationsModel: the Applications screen's model, the uninstaller. It
// lists the application bundles of the standard application folders, the
// AppImages and the Flatpak applications with their sizes (interim lists while they are measured), filters the list by a
// name search and by whether system applications are shown, orders it, and
// remembers the full footprint of every application whose uninstall plan was
// measured. For the selected application it measures the uninstall plan (the
// bundle and its leftovers), keeps the items checked for removal, groups them
// into the screen's sections, and uninstalls: it refuses Tarnwick itself and
// protected applications, quits a running application first when the user
// agrees (and stops when it cannot be quit), moves the checked items to the
// Trash after the Trash confirmation and tells the outcome in one line. A
// Flatpak application is removed by `flatpak uninstall` after its own
// confirmation; only when that succeeded do its checked leftovers move.
//
// Threads: the model lives on the GUI thread and is touched only there. The
// list load, the plan measurements and the process checks and signals run on
// background tasks of their own; a late result of replaced or stopped work is
// dropped. The waits for a quitting application run on the model's clock.
#pragma once

#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"
#include "TarnwickCore/Reclaim/InstalledApplications.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/UninstallPlan.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class TrashActivity;

class Clock;
class ClockTimer;
class Presenter;
class ProcessControl;

// The order of the applications list.
enum class ApplicationSortOption { size, name, lastUsed };

// The stored text of an option ("size", "name", "lastUsed").
std::string_view rawValue(ApplicationSortOption option);
// The option whose stored text is exactly `raw`; absent for any other text.
std::optional<ApplicationSortOption> applicationSortOptionFromRawValue(std::string_view raw);
// The label people see ("Size", "Name", "Last used").
std::string_view displayName(ApplicationSortOption option);

// One group of an uninstall plan's items as the detail pane shows it.
struct ApplicationLeftoverSection {
    std::string title;
    std::vector<LeftoverItem> items;  // in plan order

    bool operator==(const ApplicationLeftoverSection&) const = default;
};

// GUI thread only.
class ApplicationsModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingApps READ isLoadingApps NOTIFY isLoadingAppsChanged)
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::applications;

    // Lists the applications; blocks; called on a worker. `partial` may be
    // called (on that worker) with interim lists. A stop request on the token
    // should end the listing soon; what it answers then is dropped.
    using AppListLoader = std::function<std::vector<InstalledApp>(
        const InstalledApps::TreeLookup& lookup, const InstalledApps::PartialResults& partial,
        std::stop_token stop)>;
    // Measures the uninstall plan of the bundle at a path, bundle included;
    // blocks; called on a worker; never fails.
    using PlanMeasurer = std::function<AppUninstallPlan(const std::string& bundlePath)>;
    // Measures the uninstall plan of an application of any kind, the
    // application included; blocks; called on a worker; never fails.
    using AppPlanMeasurer = std::function<AppUninstallPlan(const InstalledApp& app)>;

    // Everything the model takes from outside; an empty member takes the
    // application's default.
    struct Services {
        // The user's home folder (raw bytes). Absent: `platform::currentUserHome()`.
        std::optional<std::string> home;
        // Default: `InstalledApps` over the standard application folders of
        // the home folder, measuring sizes.
        AppListLoader loadApps;
        // Default: `AppUninstaller(home, "/Library").plan(path, true, DiskScanner())`.
        PlanMeasurer measurePlan;
        // Default: `measurePlan` for bundles, `LinuxUninstaller` over
        // `linuxFolders` for AppImages and Flatpak applications.
        AppPlanMeasurer measureAppPlan;
        // Where AppImages, Flatpak applications and their leftovers are looked
        // for, and the `flatpak` program. Absent: `LinuxAppFolders::forHome(home)`,
        // read on a worker each time it is needed.
        std::optional<LinuxAppFolders> linuxFolders;
        // Runs `flatpak uninstall`. Default: the engine's process runner.
        Flatpak::CommandRunner runCommand;
        // Moves items to the Trash after asking: the session's file actions.
        // Required by the uninstall.
        TrashAction trashAction;
        // Which processes run a bundle, and quitting them. Default:
        // `LinuxProcessControl`.
        std::shared_ptr<ProcessControl> processControl;
        // Asks whether a running application may be quit. Null: the question
        // answers "Cancel".
        std::shared_ptr<Presenter> presenter;
        // The timers of the quit waits. Default: the system clock.
        std::shared_ptr<Clock> clock;
        // Tarnwick's own executable, for `isSelf`. Absent: read from /proc
        // once, on first use.
        std::optional<std::string> ownExecutable;
        // Where the background work runs. Default: `longWorkPool()`.
        QThreadPool* pool = nullptr;
    };

    // How long a quitting application is given after SIGTERM and after
    // SIGKILL, and how often it is looked at meanwhile.
    static constexpr std::chrono::milliseconds kQuitTimeout{3000};
    static constexpr std::chrono::milliseconds kForceQuitTimeout{2000};
    static constexpr std::chrono::milliseconds kQuitPollInterval{100};
    // Tarnwick's own bundle identifier.
    static constexpr std::string_view kOwnBundleIdentifier = "com.tarnwick.app";
    // The refusal of a system application (a system-wide Flatpak).
    static constexpr std::string_view kSystemAppRefusal = "System apps can't be removed.";

    // An empty list, nothing selected; starts no work.
    explicit ApplicationsModel(Services services, QObject* parent = nullptr);
    // The same with every service at its default.
    explicit ApplicationsModel(QObject* parent = nullptr);
    ~ApplicationsModel() override;

    // --- The list -------------------------------------------------------------

    const std::vector<InstalledApp>& apps() const { return apps_; }
    bool isLoadingApps() const { return isLoadingApps_; }
    // Whether a load task is held.
    bool hasLoadTask() const { return hasLoadTask_; }
    // Moves with every load and cancellation, so that a late list of an
    // older load is dropped.
    std::uint64_t loadGeneration() const { return loadGeneration_; }

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    bool showSystemApps() const { return showSystemApps_; }
    void setShowSystemApps(bool value);
    ApplicationSortOption sortOption() const { return sortOption_; }
    void setSortOption(ApplicationSortOption option);
    // The full footprint on disk (bundle plus leftovers,
    // `AppUninstallPlan::totalAllocatedSize`) of each application whose plan
    // was measured, by bundle path.
    const std::map<std::string, std::int64_t>& knownFootprints() const { return knownFootprints_; }

    // Starts a new load of the list, with the sizes of bundles inside `scan`
    // (a complete scan, or null) taken from its tree; supersedes a running
    // load. Returns at once.
    void load(const std::shared_ptr<const ScanResult>& scan);
    // Stops the running load and drops its late lists; the list stays as it is.
    void cancelLoad();
    // Every reason cancels the load.
    void stopWork(StopReason reason) override;
    // Something moved to the Trash from any screen (`removed`, the removed
    // set of the tree under `root`): an application whose bundle (or
    // AppImage) moved leaves the list, its footprint forgotten and, when
    // selected, the selection with it; a leftover of the shown plan that
    // moved leaves the plan and the checked items. Paths are found in the
    // tree as they are listed (a path outside it matches nothing). Does
    // nothing without a root or a removal.
    void leaveRemoved(const NodeRef& root, const RemovedNodes& removed);
    // Whether the screen should load when it appears: no load task is held,
    // and the list is empty or is not a final list (a cancelled load left it).
    bool shouldLoadOnAppearance() const;

    // The applications to show: system applications only when shown, names
    // containing the trimmed search (case-insensitive), ordered by
    // `sortOption` with a stable sort over the loader's order.
    std::vector<InstalledApp> filteredSortedApps() const;
    // Pure form of the above.
    static std::vector<InstalledApp> filteredSortedApps(const std::vector<InstalledApp>& apps,
                                                        const std::string& searchText, bool showSystemApps,
                                                        ApplicationSortOption sortOption,
                                                        const std::map<std::string, std::int64_t>& footprints);
    // The size the application is ordered and shown by, on disk (what
    // uninstalling frees): its known footprint, else its bundle's size on
    // disk.
    std::int64_t footprint(const InstalledApp& app) const;

    // --- Selection, plan and checks -------------------------------------------

    const std::optional<InstalledApp>& selectedApp() const { return selectedApp_; }
    const std::optional<AppUninstallPlan>& plan() const { return plan_; }
    bool isLoadingPlan() const { return isLoadingPlan_; }
    const std::set<std::string>& checkedItemIDs() const { return checkedItemIDs_; }

    // Makes `app` the selected application and starts measuring its plan;
    // selecting the selected application again changes nothing.
    void select(const InstalledApp& app);
    // Checks an unchecked item, unchecks a checked one.
    void toggle(const LeftoverItem& item);
    // The checked items of the plan, in plan order, and their total on disk.
    std::vector<LeftoverItem> checkedItems() const;
    std::int64_t checkedTotalSize() const;
    // The plan's items in the screen's sections; empty ones left out.
    std::vector<ApplicationLeftoverSection> leftoverSections() const;
    static std::vector<ApplicationLeftoverSection> leftoverSections(const AppUninstallPlan& plan);
    // The identities checked when a plan is adopted: all but group
    // containers, launch agents, launch daemons and receipts.
    static std::set<std::string> defaultCheckedIDs(const AppUninstallPlan& plan);

    // --- Uninstall --------------------------------------------------------------

    // True during the Trash step (confirmation included); drives the spinner.
    bool isUninstalling() const { return isUninstalling_; }
    // The running uninstall's move to the Trash, as the screen shows it.
    TrashActivity& trashActivity() const { return *trashActivity_; }
    // True from the start of `uninstallSelected()` until it has ended
    // (quit question and waits included); no second uninstall starts meanwhile.
    bool isUninstallBusy() const { return run_ != nullptr; }
    // The last outcome line; cleared by selecting another application.
    const std::optional<std::string>& banner() const { return banner_; }

    // Uninstalls the checked items of the selected application, as the class
    // comment says. Returns at once; does nothing while another uninstall runs.
    void uninstallSelected();

    // Whether `app` is Tarnwick itself: its identifier is Tarnwick's (any
    // letter case), or its bundle folder holds `ownExecutable`.
    static bool isSelf(const InstalledApp& app, const std::optional<std::string>& ownExecutable);
    bool isSelf(const InstalledApp& app) const;

  signals:
    void appsChanged();
    void isLoadingAppsChanged();
    void searchTextChanged();
    void showSystemAppsChanged();
    void sortOptionChanged();
    void knownFootprintsChanged();
    void selectedAppChanged();
    void planChanged();
    void isLoadingPlanChanged();
    void checkedItemIDsChanged();
    void isUninstallingChanged();
    void isUninstallBusyChanged();
    void bannerChanged();

  private:
    TrashActivity* trashActivity_ = nullptr;
    struct UninstallRun;

    void setApps(std::vector<InstalledApp> value);
    void setIsLoadingApps(bool value);
    void setHasLoadTask(bool value);
    void setSelectedApp(std::optional<InstalledApp> value);
    void setPlan(std::optional<AppUninstallPlan> value);
    void setIsLoadingPlan(bool value);
    void setCheckedItemIDs(std::set<std::string> value);
    void setIsUninstalling(bool value);
    void setBanner(std::optional<std::string> value);
    void setFootprint(const std::string& path, std::optional<std::int64_t> bytes);

    bool isSelected(const std::string& bundlePath) const;
    void adopt(AppUninstallPlan plan, const InstalledApp& app);
    void remeasure(const InstalledApp& app);

    // Asks `title`/`message` with `button` as the destructive first choice
    // (Return answers Cancel); `proceed` runs on that answer while this
    // uninstall is still the one running, anything else ends it.
    void confirmUninstallStep(QString title, QString message, QString button, void (ApplicationsModel::*proceed)());
    void askToQuit();
    void quitAndContinue() { sendQuit(false); }
    void sendQuit(bool force);
    void pollQuit();
    void moveToTrash();
    void applyOutcome(const TrashResult& result);
    // A Flatpak: asks, runs `flatpak uninstall`, then moves the checked leftovers.
    void confirmFlatpakUninstall();
    void runFlatpakUninstall();
    void flatpakRemoved();
    void applyFlatpakLeftovers(const TrashResult& result);
    void endUninstall();

    Services services_;
    std::string home_;

    std::vector<InstalledApp> apps_;
    bool isLoadingApps_ = false;
    bool hasLoadTask_ = false;
    bool listComplete_ = false;
    std::uint64_t loadGeneration_ = 0;
    std::string searchText_;
    bool showSystemApps_ = false;
    ApplicationSortOption sortOption_ = ApplicationSortOption::size;
    std::map<std::string, std::int64_t> knownFootprints_;
    std::optional<InstalledApp> selectedApp_;
    std::optional<AppUninstallPlan> plan_;
    bool isLoadingPlan_ = false;
    std::set<std::string> checkedItemIDs_;
    bool isUninstalling_ = false;
    std::optional<std::string> banner_;

    std::unique_ptr<UninstallRun> run_;
    std::uint64_t runSerial_ = 0;

    BackgroundTask loadTask_;
    BackgroundTask planTask_;
    BackgroundTask remeasureTask_;
    BackgroundTask processTask_;
    std::unique_ptr<ClockTimer> quitTimer_;
};

}  // namespace tarnwick
