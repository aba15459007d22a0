// The space-saver probe run.
//
// Provides `SpaceSaverProbe`, which gathers every space-saver finding for one
// home folder in one run: the directory rules and the application caches of
// the tables (SpaceSaverProbes.h), the Trash, the Downloads folder and, with a
// finished scan, its node_modules folders, very large files and large
// untouched files; last the local snapshots. It reports the findings gathered
// so far after the early probes and returns all of them in one fixed order.
// It only reads: nothing is moved or deleted, and the commands that findings
// carry are text for the user, never run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/SpaceSaverProbes.h"
#include "TarnwickCore/Reclaim/SpaceSavers.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/Job.h"

namespace tarnwick {

class DiskScanner;

// A space-saver run on its own thread: its progress values are the partial
// lists, its value the sorted findings, left on success and also when
// cancelled (what was gathered; the caller decides whether to use it).
using SpaceSaverJob = Job<std::vector<SpaceSaverFinding>, std::vector<SpaceSaverFinding>>;

// One probe run's worth of settings and seams. A plain value made for one run;
// it keeps nothing between runs, and a run only reads it, so one probe may be
// used from any thread (one run at a time per copy is the usual pattern).
class SpaceSaverProbe {
  public:
    // A lookup from a path to a node of a finished scan (null: not in the
    // scanned tree, or its content was not read). Must be callable from any
    // thread; `ScanResult::treeLookup()` is one.
    using TreeLookup = std::function<NodeRef(const std::string& path)>;
    // Receives a list of findings in the run's order; called on the run's
    // thread, must hand the list to another thread itself.
    using PartialHandler = std::function<void(const std::vector<SpaceSaverFinding>&)>;
    // The current time.
    using Clock = std::function<Date()>;
    // The Trash summary for the probe's home folder, measured with a scanner.
    using TrashSummaryProvider = std::function<TrashSummary(const DiskScanner& scanner)>;
    // The local snapshots of the startup volume.
    using SnapshotLister = std::function<std::vector<LocalSnapshot>()>;
    // The Trash folders (the home Trash and each volume's), in whatever
    // forms they are known; called on the run's thread.
    using TrashFolderLister = std::function<std::vector<std::string>()>;
    // Every Trash folder by its identity (the root file system's included);
    // called on the run's thread.
    using TrashIdentityLister = std::function<std::vector<FolderIdentity>()>;

    using DirectoryRule = SpaceSaverDirectoryRule;
    using ApplicationCacheRule = SpaceSaverApplicationCacheRule;

    // Constants of the run.
    static constexpr std::int64_t kDefaultLargeFileThreshold = 1'000'000'000;
    static constexpr std::int64_t kDefaultOldFileThreshold = 500'000'000;
    static constexpr std::int64_t kOldFileDays = 180;
    static constexpr std::int64_t kListedFileLimit = 200;
    static constexpr std::int64_t kBigDownloadBytes = 99'999'999;   // more than this
    static constexpr std::int64_t kStaleDownloadBytes = 9'999'999;  // more than this
    static constexpr double kStaleDownloadSeconds = 7'776'000;      // more than this
    static constexpr std::int64_t kInstallerBytes = 9'999'999;      // more than this
    static constexpr std::string_view kSnapshotVolume = "/";

    // The user's home folder (absolute, raw bytes); relative table paths are
    // taken under it.
    std::string home;
    // The smallest logical total that a directory rule, the application
    // caches, the Trash and each Downloads and node_modules finding must
    // reach to be reported (equal counts).
    std::int64_t minimumSize = 0;
    // The XDG folders the table paths under ".cache", ".config" and
    // ".local/share" are read below: those of the folder set the probe was
    // made from (`platform::BaseFolders`: a relative value, "/" or the home
    // itself is ignored), by default those names under `home`. Empty: under
    // `home`.
    std::string cacheHome;
    std::string configHome;
    std::string dataHome;
    // The user's download folder, where the Downloads findings look: as
    // user-dirs.dirs in `configHome` names it (`home` + "/Downloads" where it
    // names none), as the constructor read it. The installer card names it
    // by its last name ("… archives in Téléchargements"). Empty when it is the home
    // folder, holds it or lies outside it (`UserDirectories::insideHome`):
    // then there are no Downloads findings.
    std::string downloads;
    // The time the Downloads and untouched-file probes measure ages against;
    // the system clock by default. Tests set a fixed one.
    Clock clock;
    // `TrashService(home).summary(scanner)` by default.
    TrashSummaryProvider trashSummary;
    // `DuplicateFinder::trashFoldersToSkip(TrashService(home))` by default
    // (nothing without a home folder). Nothing in them is offered by any
    // card but the Trash card.
    TrashFolderLister trashFolders;
    // `TrashService(home).trashFolderIdentities()` by default (nothing
    // without a home folder): the Trash folders are left out wherever the
    // scanned tree meets them, through a bind mount too.
    TrashIdentityLister trashIdentities;
    // The system's Flatpak installation (`Flatpak::kSystemInstallation`,
    // /var/lib/flatpak, by default; tests point it at a fixture). With the
    // user's, below `dataHome`, it is one of `leftOutFolders()`.
    std::string systemFlatpakInstallation;
    // `LinuxAppFolders::installedAppImageFolders(home)` by default: the
    // programs in or below them (`isInstalledProgramFile`: AppImages by their
    // name, and every executable file), and the targets of the symbolic links
    // there wherever they lie (`installedProgramLinkTargets`, read on the
    // run's thread; a linked folder's programs, in it or below, as the tree
    // holds them), are installed applications, which no card offers and no
    // rule offers unless it names the folder as its place.
    std::vector<std::string> installedApplicationFolders;
    // `TimeMachineSnapshots::list("/")` by default (empty on Linux).
    SnapshotLister snapshotLister;
    // The nodes of the scanned tree moved to the Trash since the scan (null:
    // none). The tree is never cut, so every figure read from it leaves
    // these out: a place's size from the lookup less what was moved inside
    // it, and no walk (Downloads, node_modules, large files) lists a moved
    // node or anything below one. A file whose other names were emptied from
    // the Trash since (`RemovedNodes::countNames`) is its only name now: the
    // walks list it and it frees its bytes, as a fresh scan has it. A moved
    // place that exists again holds new content and is measured on disk.
    RemovedNodes::Snapshot removed;

    // A probe for `home` with the default clock, Trash and snapshot listing,
    // and the XDG folders of `platform::BaseFolders::forHome(home)`, read
    // once here (user-dirs.dirs too).
    SpaceSaverProbe(std::string home, std::int64_t minimumSize);
    // The same for the folder set `folders` (its home and XDG folders).
    SpaceSaverProbe(const platform::BaseFolders& folders, std::int64_t minimumSize);

    // Takes the Trash from `trash`, as the constructor takes it from
    // `TrashService(home)`: the Trash card's summary (`trash.summary`), the
    // folders no other card offers anything from (`trashFoldersToSkip`) and
    // their identities (`trash.trashFolderIdentities()`). A service that
    // knows only the home's Trash keeps the other volumes' out of the card.
    void useTrash(const TrashService& trash);

    // The directory rules and application-cache rules of the tables.
    static const std::vector<DirectoryRule>& directoryRules() {
        return SpaceSaverTables::directoryRules();
    }
    static const std::vector<ApplicationCacheRule>& applicationCacheRules() {
        return SpaceSaverTables::applicationCacheRules();
    }

    // The options of every measurement and of the Downloads scan: the
    // defaults with 4 workers and no system exclusions.
    static ScanOptions scanOptions();

    // Gathers every finding, in this order: the directory rules in table
    // order (but the user caches), the application caches, the user caches
    // (`userCachesFinding` less what came before), the Trash, the Downloads
    // folder, then,
    // only with `scanResult`, node_modules and the two large-file findings
    // (thresholds default to 1,000,000,000 and 500,000,000 bytes; 180 days;
    // at most 200 listed paths), then, with `includeSnapshots`, the snapshot
    // finding. `treeLookup` defaults to the scan result's lookup. After each
    // finding of the first three steps, and after the Downloads probe even
    // when it found nothing, `onPartial` (when given) receives the sorted list
    // so far. Answers `sorted` of all findings.
    //
    // Never fails. Locations that do not exist are skipped; a Downloads folder
    // that is missing, not a real folder or fails to scan gives no Downloads
    // finding. Cancellation: a stop request on `stopToken` cancels the
    // Downloads scan (which then counts as failed) and skips the measurements
    // not yet started; the run still answers what it gathered, and the caller
    // decides whether to use it. Blocks the calling thread; call it off any
    // user-interface thread. The scan tree is only read.
    [[nodiscard]] std::vector<SpaceSaverFinding> run(
        const ScanResult* scanResult, bool includeSnapshots, const DiskScanner& scanner,
        TreeLookup treeLookup = {}, std::optional<std::int64_t> largeFileThreshold = {},
        std::optional<std::int64_t> oldThreshold = {}, const PartialHandler& onPartial = {},
        std::stop_token stopToken = {}) const;

    // `run` on a thread of its own, answered at once, with this probe's
    // settings (copied). The job holds `scanResult` (may be null) and uses its
    // tree lookup. `completion` runs once on the job's thread.
    [[nodiscard]] std::shared_ptr<SpaceSaverJob> start(
        std::shared_ptr<const ScanResult> scanResult, bool includeSnapshots, DiskScanner scanner,
        std::optional<std::int64_t> largeFileThreshold = {},
        std::optional<std::int64_t> oldThreshold = {}, JobCompletion completion = {}) const;

    // The run's order: findings whose size is known first; then larger
    // logical `size` first; then `title` ascending (byte order); stable.
    [[nodiscard]] static std::vector<SpaceSaverFinding> sorted(
        std::vector<SpaceSaverFinding> findings);

    // --- The probes (each reads `home` and `minimumSize`) ---------------------

    // One directory rule: its locations ordered by path length (shortest
    // first, table order among equals); each existing one (lstat) that does
    // not lie inside a location already counted is taken from the lookup's
    // node when it answers one, else measured on disk (a missing measurement
    // is skipped); a location that is itself a symbolic link counts as one
    // item with the link's own sizes, never its target's. Each counted location adds its sizes and
    // its file count (at least 1). No finding when nothing was counted or the logical total is
    // below `minimumSize`.
    [[nodiscard]] std::optional<SpaceSaverFinding> evaluate(const DirectoryRule& rule,
                                                            const DiskScanner& scanner,
                                                            const ScanOptions& options,
                                                            const TreeLookup& lookup,
                                                            std::stop_token stopToken = {}) const;

    // The user caches: the table's row for the cache folder measured as in
    // `evaluate`, less what `others` measured inside the folder (each place
    // once), so that nothing counts twice. Its subtitle quotes the folder
    // ("Everything in ~/.cache"); its `pathSizes` keep the whole folder. No
    // finding when the folder does not exist or what is left is below
    // `minimumSize`.
    [[nodiscard]] std::optional<SpaceSaverFinding> userCachesFinding(
        const DiskScanner& scanner, const ScanOptions& options, const TreeLookup& lookup,
        const std::vector<SpaceSaverFinding>& others, std::stop_token stopToken = {}) const;

    // The application caches: every existing location with a logical size
    // above 0 (measured as in `evaluate`), in table order; the subtitle names the applications with
    // such a location, joined by ", ". No finding when nothing counted or the logical total is
    // below `minimumSize`.
    [[nodiscard]] std::optional<SpaceSaverFinding> applicationCachesFinding(
        const DiskScanner& scanner, const ScanOptions& options, const TreeLookup& lookup,
        std::stop_token stopToken = {}) const;

    // The Trash from `trashSummary`: none when what emptying frees (its
    // reclaimable size: the items' size on disk, less the bytes of files that
    // keep a name outside the Trash) is below `minimumSize`, or it holds no
    // item.
    [[nodiscard]] std::optional<SpaceSaverFinding> trashFinding(const DiskScanner& scanner) const;

    // The Downloads clutter finding, then the installer finding (none, one or
    // two). The folder is `downloads` (none when it is empty); its node from
    // the lookup when it answers an uncollapsed folder, else a scan of the
    // folder. Files are chosen and ranked by their size on disk; further hard
    // links to a file the scan counts elsewhere are never listed, nor anything
    // in `leftOutFolders()`, nor the target of a link in
    // `installedApplicationFolders` (an installed application). The installer finding's subtitle names the folder
    // by its own name ("… archives in Downloads").
    [[nodiscard]] std::vector<SpaceSaverFinding> downloadsFindings(
        const DiskScanner& scanner, const ScanOptions& options, const TreeLookup& lookup,
        std::stop_token stopToken = {}) const;

    // The outermost "node_modules" folders of the tree (none inside
    // `leftOutFolders()`: a Trash or a Flatpak installation), largest first; none
    // when there are none or their logical total is below `minimumSize`.
    [[nodiscard]] std::optional<SpaceSaverFinding> nodeModulesFindings(
        const ScanResult& scanResult) const;

    // "Files Over ..." (the largest files of at least `largeThreshold`, cloud
    // placeholders dropped, at most `limit`) and "Large & Untouched" (files of
    // at least `oldThreshold` unmodified for more than `oldDays` days before
    // `now`; at most `limit` paths, totals over all). Sizes are sizes on disk
    // (allocated), for choosing and ranking alike; a further hard link to a
    // file counted under another name is never listed, nor anything in
    // `leftOutFolders()` or a Trash folder met by its identity (a Trash, a
    // Flatpak installation), nor an installed program (an AppImage or any
    // executable file in or below `installedApplicationFolders`, or the
    // target of a link there). Reads those folders' links. Not held to
    // `minimumSize`.
    [[nodiscard]] std::vector<SpaceSaverFinding> largeFileFindings(
        const ScanResult& scanResult, std::int64_t largeThreshold, std::int64_t oldThreshold,
        std::int64_t oldDays, std::int64_t limit, Date now) const;

    // The snapshot finding from `snapshotLister`: none without snapshots;
    // otherwise no paths, sizes 0, the snapshot count, size not known.
    [[nodiscard]] std::optional<SpaceSaverFinding> snapshotFinding() const;

    // The stem under which installers are compared: the name lower-cased, cut
    // before its last "."; number characters dropped; runs of ".", "-", "_"
    // and " " become one "-" (none at the start); trailing "-" removed.
    // "Foo 1.2.dmg" and "foo-3.dmg" both give "foo". May be empty ("2023.zip").
    [[nodiscard]] static std::string installerStem(std::string_view name);

    // The folders no card but the Trash card and no cleanup rule offers
    // anything from: `trashFolders` and Flatpak's installations
    // (`Flatpak::installationFolders(dataHome, systemFlatpakInstallation)`).
    // They are looked up in a tree as written and resolved (`folderNodes`),
    // so that one that is a link is left out where it leads.
    [[nodiscard]] std::vector<std::string> leftOutFolders() const;

    // What a cleanup-rule evaluation for this probe's home keeps and leaves
    // out: the user folders of user-dirs.dirs in `configHome`,
    // `leftOutFolders()`, `trashIdentities` and
    // `installedApplicationFolders`. Reads the file system.
    [[nodiscard]] RuleProtections ruleProtections() const;

    // A table path as a path: absolute as written; under `cacheHome`,
    // `configHome` or `dataHome` when it is ".cache", ".config",
    // ".local/share" or below one of them; else under `home`. Normalized by
    // text.
    [[nodiscard]] std::string resolvedPath(const std::string& text) const;
    // `resolvedPath(text)` as a scanned tree and a move name it: its folder
    // resolved, its last name kept (`KnownFolder::asMoved`). The cards' paths
    // take this form, so that a folder built from a home or an XDG variable
    // reached through a link reads as the tree's nodes and every other
    // card's paths do (the union and the user caches' remainder compare
    // like with like); a place that is itself a link stays that link. Reads
    // the file system.
    [[nodiscard]] std::string scannedPath(const std::string& text) const;
    // A path as texts quote it: "~/..." below the home folder (as written, or
    // resolved: a home reached through a link), else as it is. Reads the
    // file system.
    [[nodiscard]] std::string shownLocation(const std::string& path) const;

    // `removed`, or the empty set.
    [[nodiscard]] const RemovedNodes& removedNodes() const { return RemovedNodes::orNone(removed); }

    // The folders the cards' places lie in (the home, the XDG folders and
    // the download folder), in the form a scanned tree would name them
    // (`scannedPath`, standardized), each once. Reads the file system.
    [[nodiscard]] std::vector<std::string> placeFolders() const;
    // Those of `placeFolders()` that `lookup` does not find as written,
    // found in the tree under `root` by identity (a home scanned through a
    // bind mount). What a screen offers from inside one moves by the home's
    // name (`FoldersNamedOtherwise::writtenPath`), so that it reaches the
    // home's Trash. Reads the file system; any thread.
    [[nodiscard]] FoldersNamedOtherwise foldersNamedOtherwise(const NodeRef& root, const TreeLookup& lookup) const;

  private:
    Date now() const;
    // `lookup`, which also finds the cards' places where the tree names
    // them otherwise: the home, the XDG folders and the download folder that
    // the lookup does not find as written are looked for in the tree under
    // `root` by identity (`foldersByIdentity`: a home scanned through a bind
    // mount), and a place inside one is read at the same place inside its
    // node. Reads the file system only when a folder is not found as
    // written. Any thread.
    [[nodiscard]] TreeLookup placesByIdentity(const NodeRef& root, TreeLookup lookup) const;
    // The nodes of `leftOutFolders()` and `trashIdentities` in the tree under
    // `root`.
    std::vector<const FileNode*> leftOutNodes(const FileNode& root) const;
    // The installed programs of the tree under `root`: those in or below
    // `installedApplicationFolders`, what a link there names
    // (`installedProgramLinkTargets`) and the programs in or below a folder
    // one names, wherever they lie. Reads the file system.
    InstalledProgramNodes installedProgramNodes(const FileNode& root) const;
    // The download folder's own name, as one line of text.
    std::string downloadsName() const;
    // `evaluate` without the minimum size.
    std::optional<SpaceSaverFinding> measure(const DirectoryRule& rule, const DiskScanner& scanner,
                                             const ScanOptions& options, const TreeLookup& lookup,
                                             const std::stop_token& stopToken) const;
};

// Offers `finding`'s items that lie in one of `folders` (the home's folders
// that the tree names otherwise: a home scanned through a bind mount) by the
// home's name: a move by the home's name reaches the home's Trash on the
// home's mount, which a rename from the tree's mount never reaches. The
// tree's name stays each item's place (`SpaceSaverPathSizes::place`), by
// which findings are counted together. The cards' run does it for its
// findings; the rules' findings take it from their caller. Pure.
void offerByHomeName(SpaceSaverFinding& finding, const FoldersNamedOtherwise& folders);

}  // namespace tarnwick
