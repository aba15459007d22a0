/*
 * Measures the fixed places of the two tables and turns what it finds into findings with a total
 * and one set of figures per path. A table text becomes an absolute path through `resolvedPath`
 * and `scannedPath`, and `measureLocation` then takes its numbers from the finished tree or from
 * the disk. `measure` adds the places of one directory rule together, and
 * `applicationCachesFinding` does so across applications. `userCachesFinding` has to run after
 * both, because it takes what their findings hold below the cache folder out of its own total.
 */
#include "TarnwickCore/Reclaim/SpaceSaverProbes.h"

#include <algorithm>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace SpaceSaverTables {

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files link to this one.
const std::string_view kApplicationCachesExplanation =
    "Browsers, chat apps and media players cache aggressively and rarely clean up after "
    "themselves. Quit the app before clearing its cache; everything here is re-downloaded on "
    "demand.";

// The rows are filled by position, so their values must stay in the order of the struct's members.
// The last row's `.cache` contains places of earlier rows, such as `.cache/pip`. That overlap is
// intended: `userCachesFinding` looks its row up by kind and deducts those places, so a new row
// below `.cache` needs no extra handling.
const std::vector<SpaceSaverDirectoryRule>& directoryRules() {
    using K = SpaceSaverKind;
    using S = CleanupSafety;
    using C = FileCategory;
    using A = SpaceSaverAction;
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<SpaceSaverDirectoryRule>& table = *new std::vector<
        SpaceSaverDirectoryRule>({
        {K::homebrewCache,
         "Homebrew Cache",
         "Downloaded bottles and source tarballs",
         "Homebrew keeps every downloaded package. `brew cleanup --prune=all` removes them "
         "properly, including symlinked caches outside this folder.",
         {".cache/Homebrew"},
         S::safe,
         A::runCommand("brew cleanup --prune=all"),
         C::developer},
        {K::npmCache,
         "npm Cache",
         "Package tarballs npm keeps forever",
         "npm re-downloads anything it needs. `npm cache clean --force` does the same job.",
         {".npm/_cacache"},
         S::safe,
         A::trash(),
         C::developer},
        {K::yarnCache,
         "Yarn Cache",
         "Yarn's global package cache",
         "Re-populated on the next install.",
         {".cache/yarn", ".yarn/berry/cache"},
         S::safe,
         A::trash(),
         C::developer},
        {K::pnpmStore,
         "pnpm Store",
         "pnpm's content-addressed package store",
         "pnpm hard-links from this store into every project, so removing it forces a "
         "re-download but breaks nothing. `pnpm store prune` is the tidier option.",
         {".local/share/pnpm/store", ".pnpm-store"},
         S::reviewNeeded,
         A::runCommand("pnpm store prune"),
         C::developer},
        {K::pipCache,
         "pip Cache",
         "Downloaded and built Python wheels",
         "Rebuilt on demand. `pip cache purge` does the same thing.",
         {".cache/pip"},
         S::safe,
         A::trash(),
         C::developer},
        {K::gradleCache,
         "Gradle Cache",
         "Downloaded dependencies and build caches",
         "Gradle re-downloads what a build needs.",
         {".gradle/caches", ".gradle/wrapper/dists"},
         S::safe,
         A::trash(),
         C::developer},
        {K::cargoRegistry,
         "Cargo Registry",
         "Rust crate sources and archives",
         "Cargo re-downloads crates on the next build.",
         {".cargo/registry", ".cargo/git"},
         S::safe,
         A::trash(),
         C::developer},
        {K::goModuleCache,
         "Go Module Cache",
         "Every version of every Go module you have built against",
         "The module cache is read-only on disk, so the file manager may refuse to move it. `go "
         "clean -modcache` is the reliable way to clear it.",
         {"go/pkg/mod", ".cache/go-build"},
         S::safe,
         A::runCommand("go clean -modcache"),
         C::developer},
        {K::dockerData,
         "Docker Disk Image",
         "Docker Desktop's virtual disk holding all images and volumes",
         "This single file contains every image, container and volume. Never delete it by hand "
         "\u2014 prune from Docker so the daemon stays consistent.",
         {".docker/desktop/vms/0/data/Docker.raw"},
         S::caution,
         A::runCommand("docker system prune -a --volumes"),
         C::virtualMachines},
        {K::androidSystemImages,
         "Android System Images",
         "Emulator system images for each API level",
         "Each API level and ABI is a multi-gigabyte image. Remove the ones you no longer target "
         "from Android Studio's SDK Manager.",
         {"Android/Sdk/system-images"},
         S::reviewNeeded,
         A::openLocation(),
         C::virtualMachines},
        {K::androidVirtualDevices,
         "Android Virtual Devices",
         "Emulator snapshots and user data",
         "Each AVD keeps a full disk image. Delete unused devices from the Device Manager.",
         {".android/avd"},
         S::reviewNeeded,
         A::openLocation(),
         C::virtualMachines},
        {K::userCaches,
         "User Caches",
         "Everything in ~/.cache",
         "Apps rebuild their caches, but some store data they treat as durable. Quit your apps "
         "first and review anything unfamiliar.",
         {".cache"},
         S::reviewNeeded,
         A::openLocation(),
         C::caches},
    });
    return table;
}

// The paths listed here must not lie inside one another: `applicationCachesFinding` adds up every
// path it measures without the nesting check that `measure` makes, so a folder listed together
// with its own subfolder would count twice. The name of a row appears in the finding's subtitle
// when its folders hold data.
const std::vector<SpaceSaverApplicationCacheRule>& applicationCacheRules() {
    // Never destroyed: job threads may still read it while the program exits.
    static const std::vector<SpaceSaverApplicationCacheRule>& table = *new std::vector<
        SpaceSaverApplicationCacheRule>({
        {"Spotify", {".cache/spotify"}},
        {"Google Chrome",
         {".cache/google-chrome", ".config/google-chrome/Default/Service Worker/CacheStorage"}},
        {"Slack", {".config/Slack/Cache", ".config/Slack/Service Worker/CacheStorage"}},
        {"Discord", {".config/discord/Cache", ".config/discord/Code Cache"}},
        {"Visual Studio Code",
         {".config/Code/Cache", ".config/Code/CachedData",
          ".config/Code/Service Worker/CacheStorage"}},
        {"Firefox", {".cache/mozilla/firefox"}},
    });
    return table;
}

}  // namespace SpaceSaverTables

namespace {

// The numbers of one location: a link's own sizes; from the finished tree
// when the lookup knows it (no disk access), less what was moved inside it
// since the scan; else measured. Absent when nothing exists there, the
// measurement says missing, or a stop was requested before measuring.
std::optional<DirectoryMeasurement> measureLocation(const std::string& path,
                                                    const DiskScanner& scanner,
                                                    const ScanOptions& options,
                                                    const SpaceSaverProbe::TreeLookup& lookup,
                                                    const RemovedNodes& removed,
                                                    const std::stop_token& stopToken,
                                                    std::string* place = nullptr) {
    // The metadata check comes first so that a missing place costs one call.
    const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
    // Absent is not the same as empty: an existing folder with nothing in it goes on and gives
    // figures of zero, while a place without metadata gives no measurement and never becomes a
    // path of a finding.
    if (!metadata) return std::nullopt;
    // Both the lookup and the scanner's measurement resolve symbolic links, so
    // for a place that is itself a link they would answer the link's target,
    // whose bytes moving the link to the Trash would not free. Such a place
    // counts as what it is: one link with its own sizes.
    if (metadata->isSymlink) {
        return DirectoryMeasurement(metadata->logicalSize, metadata->allocatedSize, 1, 0, false);
    }
    // The lookup is a function object that may be empty, in which case the place is measured on
    // disk. The same happens when the lookup does not know the path.
    if (lookup) {
        // A place moved since the scan that exists again holds new content:
        // it is measured on disk below.
        if (NodeRef node = lookup(path); node && !removed.contains(*node)) {
            // The tree may hold this location under another path than the one asked for. The
            // tree's path is handed back only when the two differ in standardized form, so an
            // empty `place` means that the finding's own path also serves for the tree.
            if (place != nullptr) {
                if (std::string at = node->path(); standardizedPath(at) != standardizedPath(path)) {
                    *place = std::move(at);
                }
            }
            // What the place holds now: the removed set's figures, each
            // removal once and files with several names as a scan counts them.
            return removed.remainingMeasurement(*node);
        }
    }
    // The check stands after the tree lookup on purpose: figures already in memory are still
    // returned after a stop, and only the disk walk is given up. The caller gets the same empty
    // result as for a missing place, so it has to ask the token itself if it must tell the two
    // apart.
    if (stopToken.stop_requested()) return std::nullopt;
    DirectoryMeasurement measurement = scanner.measure(path, options);
    if (measurement.isMissing) return std::nullopt;
    return measurement;
}

// Converts a measurement into the figures kept for one path. An empty folder has a file count of 0
// but is still one thing to move, so it counts as 1 item. The last member stays empty here; the
// callers fill in `place` afterwards.
SpaceSaverPathSizes pathSizesOf(const DirectoryMeasurement& measurement) {
    return {measurement.logicalSize, measurement.allocatedSize, measurement.reclaimableSize,
            std::max<std::int64_t>(measurement.fileCount, 1), {}};
}

// A strict comparison of text, without disk access: a path is not inside itself, and
// `/home/u/.cache2` is not inside `/home/u/.cache`, because the character after the folder's name
// must be a slash. The length test comes first so that this character exists. Both arguments need
// the same form, and the folder no trailing slash.
bool isInside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The text of "rest" below the XDG folder `base` when `text` is `prefix` or
// begins with `prefix` + "/"; absent otherwise.
std::optional<std::string> below(const std::string& base, std::string_view text,
                                 std::string_view prefix) {
    // The prefix alone names the base folder itself. Otherwise the prefix and its slash are cut
    // off: with base `/data/c`, `.cache/yarn` loses its first 7 characters and gives
    // `/data/c/yarn`. A text like `.cachefoo` matches neither test and is left to the home folder.
    if (text == prefix) return base;
    if (text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/') {
        return PathUtil::join(base, text.substr(prefix.size() + 1));
    }
    return std::nullopt;
}

// Adds `sizes` to the figure of the path of `finding` that holds `place`.
void addToPathHolding(SpaceSaverFinding& finding, std::string_view place, const SpaceSaverPathSizes& sizes) {
    // The figures belong to the paths by index. When the two lists differ in length there is no
    // telling which figure is whose, so nothing is added.
    if (finding.pathSizes.size() != finding.paths.size()) return;
    for (std::size_t i = 0; i < finding.paths.size(); ++i) {
        const std::string path = standardizedPath(finding.paths[i]);
        if (place != path && !isInside(place, path)) continue;
        SpaceSaverPathSizes& held = finding.pathSizes[i];
        // Only the figures of this one path grow; the totals of the finding stay as they are. The
        // additions saturate, so very large figures stop at the limit instead of overflowing.
        held.size = saturatingAdd(held.size, sizes.size);
        held.allocatedSize = saturatingAdd(held.allocatedSize, sizes.allocatedSize);
        held.reclaimableSize = saturatingAdd(held.reclaimableSize, sizes.reclaimableSize);
        held.itemCount = saturatingAdd(held.itemCount, sizes.itemCount);
        // Stops at the first path that holds the place, so that its bytes are added once.
        return;
    }
}

}  // namespace

// Turns a table text into an absolute, normalized path. With `cacheHome` set to `/data/c`,
// `.cache/pip` becomes `/data/c/pip`; with `cacheHome` empty it falls through to the home folder
// and becomes `.cache/pip` below it. The three prefixes exclude one another, so their order does
// not matter.
std::string SpaceSaverProbe::resolvedPath(const std::string& text) const {
    if (text.starts_with('/')) return lexicallyNormalPath(text);
    for (const auto& [base, prefix] : {std::pair<const std::string&, std::string_view>{cacheHome, ".cache"},
                                       {configHome, ".config"},
                                       {dataHome, ".local/share"}}) {
        if (base.empty()) continue;
        if (auto path = below(base, text, prefix)) return lexicallyNormalPath(*path);
    }
    return lexicallyNormalPath(PathUtil::join(home, text));
}

// Gives the path in the form `KnownFolder` names `asMoved`, or the resolved path when there is no
// such form. Findings list their paths in this form, so a path that is to be compared with them,
// such as the cache folder in `userCachesFinding`, has to go through here as well.
std::string SpaceSaverProbe::scannedPath(const std::string& text) const {
    const std::string path = resolvedPath(text);
    const std::string form = KnownFolder::of(path).asMoved;
    return form.empty() ? path : form;
}

// Shortens a path below the home for display: with home `/home/u`, `/home/u/.cache` keeps its text
// from position 7 on and becomes `~/.cache`. The home folder itself is not inside itself and is
// returned in full, as is a path outside it. The result is for reading and must not be used as a
// path.
std::string SpaceSaverProbe::shownLocation(const std::string& path) const {
    const std::string normal = lexicallyNormalPath(path);
    if (home.empty()) return normal;
    // The home as written, and as a tree or a move names it (a home reached
    // through a link), each quoted as "~".
    const KnownFolder own = KnownFolder::of(home);
    for (const std::string& form : {lexicallyNormalPath(home), own.asMoved, own.resolved}) {
        if (form.empty() || form == "/") continue;
        // Appended, not `"~" + rest`, which GCC 12 at -O3 takes for an
        // overlapping copy (a known false -Wrestrict).
        if (isInside(normal, form)) return std::string("~").append(normal, form.size());
    }
    return normal;
}

// Adds up the places of one rule without applying the minimum size. `evaluate` applies it to the
// result directly, while `userCachesFinding` needs the full figure first, since it makes its
// deductions before it compares.
std::optional<SpaceSaverFinding> SpaceSaverProbe::measure(const DirectoryRule& rule,
                                                          const DiskScanner& scanner,
                                                          const ScanOptions& options,
                                                          const TreeLookup& lookup,
                                                          const std::stop_token& stopToken) const {
    std::vector<std::string> candidates;
    candidates.reserve(rule.relativePaths.size());
    for (const std::string& text : rule.relativePaths) candidates.push_back(scannedPath(text));
    // Shortest first, so that a folder is counted before the places inside it
    // and nothing counts twice.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

    // `counted` and `sizes` grow together, one entry for each measured place. They become the
    // finding's `paths` and `pathSizes`, whose equal length and order other code here relies on.
    std::vector<std::string> counted;
    std::vector<SpaceSaverPathSizes> sizes;
    SpaceSaverPathSizes total;
    for (const std::string& path : candidates) {
        // The test looks at places already counted, not at all candidates, so a folder that gave
        // no measurement does not hide the ones inside it. A folder that is a link does count,
        // with the link's own sizes, and the places below it are then skipped.
        const bool inside = std::any_of(counted.begin(), counted.end(),
                                        [&](const std::string& c) { return isInside(path, c); });
        if (inside) continue;
        std::string place;
        const std::optional<DirectoryMeasurement> measurement =
            measureLocation(path, scanner, options, lookup, removedNodes(), stopToken, &place);
        if (!measurement) continue;
        counted.push_back(path);
        sizes.push_back(pathSizesOf(*measurement));
        sizes.back().place = std::move(place);
        total.size += sizes.back().size;
        total.allocatedSize += sizes.back().allocatedSize;
        total.reclaimableSize += sizes.back().reclaimableSize;
        total.itemCount += sizes.back().itemCount;
    }
    // One existing place is enough for a finding; the missing ones are simply not listed. Without
    // any, the tool has left nothing here and no card is made.
    if (counted.empty()) return std::nullopt;
    SpaceSaverFinding finding(std::string(rawValue(rule.kind)), rule.kind, rule.title,
                              rule.subtitle, rule.explanation, std::move(counted), total.size,
                              total.allocatedSize, total.reclaimableSize, total.itemCount,
                              rule.safety, rule.action, rule.category, true);
    finding.pathSizes = std::move(sizes);
    return finding;
}

std::optional<SpaceSaverFinding> SpaceSaverProbe::evaluate(const DirectoryRule& rule,
                                                           const DiskScanner& scanner,
                                                           const ScanOptions& options,
                                                           const TreeLookup& lookup,
                                                           std::stop_token stopToken) const {
    std::optional<SpaceSaverFinding> finding = measure(rule, scanner, options, lookup, stopToken);
    // The logical size decides, and a finding of exactly `minimumSize` is kept.
    if (!finding || finding->size < minimumSize) return std::nullopt;
    return finding;
}

// Reports the cache folder less what the other findings already show of it: with 10 GB in the
// folder, 2 GB in the pip finding and 3 GB in the application caches, this one shows 5 GB.
// `others` must therefore hold the finished findings of the other caches; one added later would
// have its bytes shown twice.
std::optional<SpaceSaverFinding> SpaceSaverProbe::userCachesFinding(
    const DiskScanner& scanner, const ScanOptions& options, const TreeLookup& lookup,
    const std::vector<SpaceSaverFinding>& others, std::stop_token stopToken) const {
    const auto& rules = directoryRules();
    const auto rule = std::find_if(rules.begin(), rules.end(), [](const DirectoryRule& each) {
        return each.kind == SpaceSaverKind::userCaches;
    });
    if (rule == rules.end()) return std::nullopt;
    std::optional<SpaceSaverFinding> finding = measure(*rule, scanner, options, lookup, stopToken);
    if (!finding) return std::nullopt;
    const std::string folder = standardizedPath(scannedPath(".cache"));
    // Replaces the table's fixed text, which names `~/.cache`, because the XDG setting may put the
    // folder elsewhere.
    finding->subtitle = "Everything in " + shownLocation(folder);

    // What the other findings measured inside the folder, each place once
    // (outermost first, so that a place inside another taken one is skipped).
    std::vector<std::pair<std::string, SpaceSaverPathSizes>> inside;
    for (const SpaceSaverFinding& other : others) {
        // A finding without figures for each path cannot tell how many of its bytes lie in this
        // folder, so it is passed over.
        if (other.kind == SpaceSaverKind::userCaches || other.pathSizes.size() != other.paths.size())
            continue;
        for (std::size_t i = 0; i < other.paths.size(); ++i) {
            std::string path = standardizedPath(other.paths[i]);
            if (isInside(path, folder)) inside.emplace_back(std::move(path), other.pathSizes[i]);
        }
    }
    std::stable_sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) {
        return a.first.size() < b.first.size();
    });
    std::vector<std::string> taken;
    for (const auto& [path, sizes] : inside) {
        // Equal paths are tested too, since two findings may list the same place and it must be
        // deducted once.
        if (std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
                return path == t || isInside(path, t);
            })) {
            continue;
        }
        taken.push_back(path);
        // A place the tree holds as moved since the scan (measured on disk
        // again, put back from the Trash) is already out of the folder's
        // figure read from the tree: taken out once.
        if (lookup) {
            if (const NodeRef node = lookup(path); node && removedNodes().contains(*node)) {
                // This holds only when the folder's own figure came from the tree, which no longer
                // includes the moved place. If the folder is unknown to the tree or was itself
                // moved, it was measured on disk with the place in it, and the normal deduction
                // below is right.
                if (const NodeRef cache = lookup(folder); cache && !removedNodes().contains(*cache)) {
                    // The union of the cards counts a place inside the
                    // folder as part of the folder's path: that path's
                    // figure holds it, as the disk does.
                    addToPathHolding(*finding, path, sizes);
                    continue;
                }
            }
        }
        // Only the totals shrink; the figure in `pathSizes` keeps the whole folder. A union of
        // findings takes a place inside the folder as part of the folder's path, so that path must
        // still carry its bytes.
        finding->size -= sizes.size;
        finding->allocatedSize -= sizes.allocatedSize;
        finding->reclaimableSize -= sizes.reclaimableSize;
        finding->itemCount -= sizes.itemCount;
    }
    // The folder and the places inside it were measured separately, so the deductions can add up
    // to more than the folder's figure. The sizes then stop at 0 and the item count at 1.
    finding->size = std::max<std::int64_t>(finding->size, 0);
    finding->allocatedSize = std::max<std::int64_t>(finding->allocatedSize, 0);
    finding->reclaimableSize = std::max<std::int64_t>(finding->reclaimableSize, 0);
    finding->itemCount = std::max<std::int64_t>(finding->itemCount, 1);
    // Compared after the deductions: a large cache folder that the other findings cover almost
    // entirely gets no card of its own.
    if (finding->size < minimumSize) return std::nullopt;
    return finding;
}

// Gathers the cache folders of all listed applications into one finding. The minimum applies to
// their sum, so several small caches can make a card together although none would reach it alone.
std::optional<SpaceSaverFinding> SpaceSaverProbe::applicationCachesFinding(
    const DiskScanner& scanner, const ScanOptions& options, const TreeLookup& lookup,
    std::stop_token stopToken) const {
    std::vector<std::string> paths;
    std::vector<SpaceSaverPathSizes> pathSizes;
    std::vector<std::string> names;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
    for (const ApplicationCacheRule& application : applicationCacheRules()) {
        std::int64_t subtotal = 0;
        for (const std::string& text : application.paths) {
            const std::string path = scannedPath(text);
            std::string place;
            const std::optional<DirectoryMeasurement> measurement =
                measureLocation(path, scanner, options, lookup, removedNodes(), stopToken, &place);
            // Unlike in `measure`, a folder that exists but holds no bytes is dropped here, so it
            // adds neither a path to the finding nor its application's name to the subtitle.
            if (!measurement || measurement->logicalSize <= 0) continue;
            paths.push_back(path);
            pathSizes.push_back(pathSizesOf(*measurement));
            pathSizes.back().place = std::move(place);
            subtotal += measurement->logicalSize;
            allocated += measurement->allocatedSize;
            reclaimable += measurement->reclaimableSize;
        }
        // The subtotal shows whether any folder of this application held data. The name is then
        // added once, however many of its folders were found, and in table order.
        if (subtotal > 0) {
            size += subtotal;
            names.push_back(application.name);
        }
    }
    if (paths.empty() || size < minimumSize) return std::nullopt;
    std::string subtitle;
    for (const std::string& name : names) {
        if (!subtitle.empty()) subtitle += ", ";
        subtitle += name;
    }
    // Counts the folders, where `measure` adds up the files inside them. It is taken before
    // `paths` is moved into the finding, since the vector's length cannot be relied on after that.
    const auto count = static_cast<std::int64_t>(paths.size());
    SpaceSaverFinding finding(
        std::string(rawValue(SpaceSaverKind::applicationCaches)), SpaceSaverKind::applicationCaches,
        std::string(SpaceSaverTables::kApplicationCachesTitle), std::move(subtitle),
        std::string(SpaceSaverTables::kApplicationCachesExplanation), std::move(paths), size,
        allocated, reclaimable, count, CleanupSafety::reviewNeeded, SpaceSaverAction::trash(),
        FileCategory::caches, true);
    finding.pathSizes = std::move(pathSizes);
    return finding;
}

}  // namespace tarnwick
