/*
 * Finds application bundles in a list of folders, reads their facts, measures their sizes on
 * several threads and hands out lists sorted for display. `scan` does the listing on the calling
 * thread and then passes the paths to a `MeasurementRun`, whose workers send results back through
 * a queue guarded by a mutex. An application's index in the list ties each result to its entry, so
 * the working list keeps its order until the last result is in. `start` wraps the same search in a
 * job and turns the interim lists into progress values.
 */
#include "TarnwickCore/Reclaim/InstalledApplications.h"

#include "TarnwickCore/Support/LocalizedOrder.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FolderNames.h"
#include "TarnwickCore/Reclaim/UninstallPlan.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

bool InstalledApp::isProtected() const {
    return ProtectedApplications::isProtected(bundleIdentifier);
}

std::optional<std::string> InstalledApp::protectedReason() const {
    // The rule is looked up anew on each call by the identifier alone; a null match becomes an
    // absent reason.
    const ProtectedApplicationRule* rule = ProtectedApplications::match(bundleIdentifier);
    if (rule == nullptr) return std::nullopt;
    return rule->reason;
}

// `searchPaths_` is declared before `home_` and so is initialized first. That order matters:
// `defaultSearchPaths` must read `home` before the next initializer moves it away.
InstalledApps::InstalledApps(std::optional<std::vector<std::string>> searchPaths, std::string home)
    : searchPaths_(searchPaths.has_value() ? std::move(*searchPaths) : defaultSearchPaths(home)),
      home_(std::move(home)) {}

std::vector<std::string> InstalledApps::defaultSearchPaths(const std::string& home) {
    // The Utilities folders need entries of their own because `scan` looks only one level deep.
    return {"/Applications",
            "/Applications/Utilities",
            PathUtil::join(home, "Applications"),
            "/System/Applications",
            "/System/Applications/Utilities",
            "/System/Library/CoreServices/Applications"};
}

std::optional<Date> InstalledApps::lastUsedDate(const std::string& /*path*/) {
    return std::nullopt;
}

// Sorts small keys of name and index instead of the applications, so each name is converted once
// and not at every comparison. Sizes 500, 900 and 500 with the names Beta, Gamma and alpha come
// out as Gamma, alpha, Beta.
void InstalledApps::sortForDisplay(std::vector<InstalledApp>& apps) {
    const LocalizedOrder order;
    // Names may hold bytes that are not UTF-8 (a fallback name is a folder
    // name); the collator gets their UTF-8 view.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) keys.emplace_back(utf8Lossy(apps[i].name), i);
    const auto compareNames = [&](const std::string& a, const std::string& b) {
        return order.compare(a, b);
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const InstalledApp& left = apps[a.second];
        const InstalledApp& right = apps[b.second];
        // Before anything is measured all sizes are 0, so the first interim list is ordered by
        // name alone.
        if (left.allocatedSize != right.allocatedSize) return left.allocatedSize > right.allocatedSize;
        return compareNames(a.first, b.first) < 0;
    });
    std::vector<InstalledApp> sorted;
    sorted.reserve(apps.size());
    // The comparison reads `apps` through the indexes, so the elements may be moved out only after
    // the sort is done. Each index occurs once, so none is moved twice.
    for (const auto& key : keys) sorted.push_back(std::move(apps[key.second]));
    apps = std::move(sorted);
}

namespace {

// The measurements of one search: up to `measurementConcurrency` threads take
// the applications in list order and post each finished measurement; only
// the thread that runs the search touches the list.
class MeasurementRun {
  public:
    // The scanner and the lookup are kept as references and must outlive the run; the paths are
    // owned here.
    MeasurementRun(std::vector<std::string> paths, const DiskScanner& scanner,
                   const InstalledApps::TreeLookup& treeLookup, std::stop_token stop)
        : paths_(std::move(paths)), scanner_(scanner), treeLookup_(treeLookup), stop_(std::move(stop)) {
        options_ = ScanOptions::defaults();
        // Two workers for each measurement, with up to four measurements at once, can mean eight
        // scanning workers.
        options_.workerCount = 2;
        options_.applySystemExclusions = false;
    }

    // Starts the threads and calls `finished(index, measurement)` on the
    // calling thread for each result, in the order they finish. After a stop
    // request the measurements not yet started are skipped.
    template <typename Finished>
    void run(Finished&& finished) {
        // Three applications get three threads. An empty list gets none, and the loop below then
        // ends at once.
        const std::size_t threadCount =
            std::min(InstalledApps::measurementConcurrency, paths_.size());
        // Leaving this scope joins the threads, also when `finished` throws. The workers watch
        // only `stop_`, so such an exit still waits until they have gone through the remaining
        // paths.
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { work(); });
        // Waits for exactly one posting per path. A worker that took an index without posting it
        // would leave this loop waiting forever.
        for (std::size_t received = 0; received < paths_.size(); ++received) {
            std::pair<std::size_t, std::optional<DirectoryMeasurement>> result;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !done_.empty(); });
                result = done_.front();
                done_.pop_front();
            }
            // Called without the lock, so workers can go on posting while the receiver copies and
            // sorts a list. A skipped measurement carries no value and is only counted.
            if (result.second) finished(result.first, *result.second);
        }
    }

  private:
    void work() {
        for (;;) {
            std::size_t index = 0;
            {
                // Taking the index under the lock gives each path to one worker. `paths_` does not
                // change while the workers run, so reading it below needs no lock.
                std::lock_guard lock(mutex_);
                if (next_ >= paths_.size()) return;
                index = next_++;
            }
            // Skipped ones are still posted, so that the count comes out even.
            std::optional<DirectoryMeasurement> measurement;
            if (!stop_.stop_requested()) measurement = measure(paths_[index]);
            {
                std::lock_guard lock(mutex_);
                done_.emplace_back(index, measurement);
            }
            // Only the thread inside `run` waits on this condition, so waking one is enough.
            ready_.notify_one();
        }
    }

    DirectoryMeasurement measure(const std::string& path) const {
        // No exception may leave a worker thread; a lookup that throws simply
        // falls back to walking the bundle.
        NodeRef node;
        if (treeLookup_) {
            try {
                node = treeLookup_(path);
            } catch (...) {
                node.reset();
            }
        }
        // A node from a finished scan already has its totals, which saves walking the bundle
        // again.
        if (node) return node->measurement();
        try {
            return scanner_.measure(path, options_, stop_);
        } catch (...) {
            // An empty measurement still counts as a finished one, so the receiver is called for
            // it.
            return DirectoryMeasurement();
        }
    }

    std::vector<std::string> paths_;
    const DiskScanner& scanner_;
    const InstalledApps::TreeLookup& treeLookup_;
    ScanOptions options_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Index of the next path to hand out; guarded by `mutex_`, as is `done_`.
    std::size_t next_ = 0;
    std::stop_token stop_;
    std::deque<std::pair<std::size_t, std::optional<DirectoryMeasurement>>> done_;
};

}  // namespace

std::vector<InstalledApp> InstalledApps::scan(bool computeSizes, bool includeLastOpened,
                                              const DiskScanner& scanner,
                                              const TreeLookup& treeLookup,
                                              const PartialResults& partialResults,
                                              std::stop_token stop) const {
    // Used here only to read bundle facts.
    const AppUninstaller uninstaller(home_, "/Library");
    std::vector<InstalledApp> apps;
    std::unordered_set<std::string> seen;
    for (const std::string& folder : searchPaths_) {
        if (stop.stop_requested()) break;
        auto listed = platform::listFolderNames(folder);
        if (!listed.ok()) continue;
        std::vector<std::string> names = std::move(listed.value());
        // Gives a repeatable order, which the stable sort keeps for entries equal in size and
        // name.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!name.ends_with(".app")) continue;
            const std::string path = PathUtil::join(folder, name);
            // Catches a folder that appears twice in the search paths. Paths are compared as
            // written, before the file system is asked about them.
            if (seen.contains(path)) continue;
            const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
            if (!metadata.has_value() || !metadata->isDirectory) continue;
            seen.insert(path);

            const AppBundleInfo info = uninstaller.bundleInfo(path);
            InstalledApp app;
            app.path = path;
            app.name = info.name;
            app.bundleIdentifier = info.bundleIdentifier;
            app.version = info.version;
            app.buildVersion = info.buildVersion;
            app.iconPath = info.iconPath;
            if (includeLastOpened) app.lastOpened = lastUsedDate(path);
            // The closing slash matters: "/System/Applications/A.app" matches,
            // "/SystemTools/A.app" does not.
            app.isSystemApp = path.starts_with("/System/");
            app.searchPath = folder;
            apps.push_back(std::move(app));
        }
    }

    if (!computeSizes) {
        sortForDisplay(apps);
        return apps;
    }

    const auto publish = [&] {
        if (!partialResults) return;
        // Sorts a copy because `apps` must stay in list order while measurements arrive: their
        // indexes are positions in it.
        std::vector<InstalledApp> copy = apps;
        sortForDisplay(copy);
        partialResults(copy);
    };
    publish();

    // Built in the order of `apps`, so that index i means the same application in both lists.
    std::vector<std::string> paths;
    paths.reserve(apps.size());
    for (const InstalledApp& app : apps) paths.push_back(app.path);
    MeasurementRun run(std::move(paths), scanner, treeLookup, stop);
    std::size_t finishedCount = 0;
    // The callback runs on this thread, so it changes `apps` and the counter without a lock.
    run.run([&](std::size_t index, const DirectoryMeasurement& measurement) {
        apps[index].size = measurement.logicalSize;
        apps[index].allocatedSize = measurement.allocatedSize;
        ++finishedCount;
        // With 25 applications this publishes after the 10th and 20th result; the last five sizes
        // appear only in the returned list.
        if (finishedCount % partialBatchSize == 0) publish();
    });

    sortForDisplay(apps);
    return apps;
}

std::shared_ptr<InstalledAppsJob> InstalledApps::start(bool computeSizes, bool includeLastOpened,
                                                       DiskScanner scanner, TreeLookup treeLookup,
                                                       JobCompletion completion) const {
    return InstalledAppsJob::start(
        [search = *this, computeSizes, includeLastOpened, scanner = std::move(scanner),
         treeLookup = std::move(treeLookup)](InstalledAppsJob::State& state) {
            const std::stop_token stop = state.stopToken();
            auto apps = search.scan(
                computeSizes, includeLastOpened, scanner, treeLookup,
                [&state](const std::vector<InstalledApp>& partial) {
                    state.publishProgress(partial);
                },
                stop);
            // A stopped `scan` still returns what it has gathered, so the token is checked again
            // here to keep a cut list from being stored as the result.
            if (stop.stop_requested()) return JobOutcome::cancelled();
            state.setValue(std::make_shared<const std::vector<InstalledApp>>(std::move(apps)));
            return JobOutcome::succeeded();
        },
        std::move(completion));
}

}  // namespace tarnwick
