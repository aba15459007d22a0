// The applications installed in the standard application folders.
//
// Provides `InstalledApp` (one application bundle with its facts, sizes and
// protection) and `InstalledApps` (the search over a list of folders, with
// optional measuring and interim lists while sizes arrive). Application
// bundles are folders whose name ends in ".app" with a Contents/Info.plist;
// their facts come from `AppUninstaller::bundleInfo`. Last-used dates are
// not recorded on Linux, so `lastOpened` is always absent here.
//
// The search only reads the file system. Values are plain; any thread may
// use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/Job.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// What an installed application is, which decides how it is found, what its
// path names, which processes are its own and how it is removed.
enum class ApplicationKind : std::uint8_t {
    bundle,    // an application bundle folder ending in ".app"
    appImage,  // an AppImage file (LinuxApplications.h)
    flatpak,   // a Flatpak application; `path` is its app/<id> folder
};

// One installed application. Equal when all fields are equal.
struct InstalledApp {
    std::string path;  // the bundle folder's path (raw bytes)
    std::string name;  // the bundle facts' name
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> version;       // short version string
    std::optional<std::string> buildVersion;  // build version
    std::int64_t size = 0;                    // logical bytes of the bundle; 0 until measured
    std::int64_t allocatedSize = 0;           // size on disk, shown and sorted by; 0 until measured
    std::optional<Date> lastOpened;           // never known on Linux
    std::optional<std::string> iconPath;      // the bundle's icon file
    bool isSystemApp = false;                 // "/System/" bundles, system-wide Flatpaks
    std::string searchPath;                   // the search folder it was found in
    ApplicationKind kind = ApplicationKind::bundle;
    // A Flatpak's deployment: its ref "app/<id>/<arch>/<branch>" (the
    // identifier is the id) and the commit folder its size was measured on.
    std::optional<std::string> flatpakRef;
    std::optional<std::string> flatpakDeployment;

    const std::string& id() const { return path; }
    bool isUninstallable() const { return !isSystemApp; }
    // Whether a protected-application rule covers the identifier.
    bool isProtected() const;
    // The reason of that rule, or absent.
    std::optional<std::string> protectedReason() const;

    bool operator==(const InstalledApp&) const = default;
};

// The application discovery running on its own thread: its progress values
// are the interim lists, its value the final list (left only on success).
using InstalledAppsJob = Job<std::vector<InstalledApp>, std::vector<InstalledApp>>;

// The search over application folders.
class InstalledApps {
  public:
    // Finds a node of a finished scan at a path, or null (ScanResult::treeLookup).
    // Called from several measuring threads at once.
    using TreeLookup = std::function<NodeRef(const std::string& path)>;
    // Receives an interim list, sorted; called on the thread that runs `scan`.
    using PartialResults = std::function<void(const std::vector<InstalledApp>&)>;

    // The most applications measured at the same time.
    static constexpr std::size_t measurementConcurrency = 4;
    // Finished measurements between two interim lists.
    static constexpr std::size_t partialBatchSize = 10;

    // Searches `searchPaths`, or `defaultSearchPaths(home)` when absent.
    // `home` is also the home folder of the uninstaller that reads facts
    // (with the system Library "/Library").
    InstalledApps(std::optional<std::vector<std::string>> searchPaths, std::string home);

    // "/Applications", "/Applications/Utilities", home + "/Applications",
    // "/System/Applications", "/System/Applications/Utilities",
    // "/System/Library/CoreServices/Applications", in this order.
    [[nodiscard]] static std::vector<std::string> defaultSearchPaths(const std::string& home);

    const std::vector<std::string>& searchPaths() const { return searchPaths_; }

    // Lists the applications: the entries of each search folder (one level,
    // names sorted by byte order) whose name ends in ".app" (case-sensitive)
    // and that are real folders (lstat; a link named like an application is
    // not listed), each path once (the first search folder wins). Folders that
    // cannot be listed are skipped. Without `computeSizes` the list comes back
    // sorted and `partialResults` is never called. With it, `partialResults`
    // first gets the sorted list with all sizes 0; the bundles are then
    // measured on up to `measurementConcurrency` threads at once, in list
    // order (a bundle found by `treeLookup` takes its node's measurement,
    // else `scanner.measure` with default options, two workers and no system
    // exclusions), and after every `partialBatchSize`-th finished measurement
    // `partialResults` gets a sorted copy. The returned list goes only to the
    // caller. Order: size on disk (`allocatedSize`) descending, then name in
    // localized standard order (case-insensitive, digit runs by value);
    // stable. Blocks the calling thread; never fails. `includeLastOpened`
    // asks for `lastUsedDate`.
    // A stop request on `stop` ends the listing between search folders, skips
    // the measurements not yet started and cuts the running ones short; the
    // list gathered so far is answered (sizes 0 or partial where cut).
    [[nodiscard]] std::vector<InstalledApp> scan(bool computeSizes, bool includeLastOpened,
                                                 const DiskScanner& scanner,
                                                 const TreeLookup& treeLookup = {},
                                                 const PartialResults& partialResults = {},
                                                 std::stop_token stop = {}) const;

    // `scan` on a thread of its own, answered at once; the interim lists are its
    // progress values. Cancelled, it leaves no value. `completion` runs once on
    // the job's thread.
    [[nodiscard]] std::shared_ptr<InstalledAppsJob> start(bool computeSizes,
                                                          bool includeLastOpened,
                                                          DiskScanner scanner,
                                                          TreeLookup treeLookup = {},
                                                          JobCompletion completion = {}) const;

    // The date the application at `path` was last used. Linux keeps no such
    // record, so always absent.
    [[nodiscard]] static std::optional<Date> lastUsedDate(const std::string& path);

    // Sorts stably into the order every list is handed out in.
    static void sortForDisplay(std::vector<InstalledApp>& apps);

  private:
    std::vector<std::string> searchPaths_;
    std::string home_;
};

}  // namespace tarnwick
