#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <algorithm>
#include <map>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// Linux's installer files: packages, AppImages, Flatpak bundles, snaps,
// self-extracting installers and archives (compared lower-case).
constexpr std::array<std::string_view, 8> kInstallerExtensions = {
    "deb", "rpm", "appimage", "flatpak", "snap", "run", "zip", "iso"};

bool isInstallerExtension(std::string_view extension) {
    return std::find(kInstallerExtensions.begin(), kInstallerExtensions.end(), extension) !=
           kInstallerExtensions.end();
}

std::string plural(std::int64_t count, std::string_view word) {
    std::string text = std::to_string(count) + " " + std::string(word);
    if (count != 1) text += "s";
    return text;
}

// A count and its noun phrase, singular for one ("1 very large file").
std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The totals of a list of tree nodes.
struct NodeTotals {
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
};

// The nodes must not nest. Each counts what `removed` (the nodes' tree's
// removed set) leaves of it, and the reclaimable total is what moving them
// all frees now (`bytesFreedByMoving`): a file whose other names were
// emptied from the Trash frees its bytes, and files whose names they hold
// only between them count once, unless a name of theirs went to the Trash
// and stays there.
NodeTotals totals(const std::vector<const FileNode*>& nodes, const RemovedNodes& removed) {
    NodeTotals sum;
    for (const FileNode* node : nodes) {
        const SpaceSaverPathSizes left = remainingPathSizes(*node, removed);
        sum.size += left.size;
        sum.allocated += left.allocatedSize;
    }
    sum.reclaimable = bytesFreedByMoving(nodes, removed);
    return sum;
}

// Largest logical size first; equal sizes keep their order.
void sortLargestFirst(std::vector<const FileNode*>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const FileNode* a, const FileNode* b) { return a->size() > b->size(); });
}

// Largest size on disk first; equal sizes keep their order. Files are chosen
// and ranked as the disk counts them: a sparse image of 4 GiB holding 8 MB is
// not a very large file.
void sortLargestOnDiskFirst(std::vector<const FileNode*>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const FileNode* a, const FileNode* b) {
        return a->allocatedSize() > b->allocatedSize();
    });
}

// Whether a file may stand in a card: a file (no folder or link) that is now
// its file's only name, as `removed` (the node's tree's removed set) knows:
// scanned with one name, or its other names emptied from the Trash since.
// Moving one name of a file with several frees nothing, whichever name the
// scan counts the file under; the file still shows in Explore. Asked of the
// nodes `walk` visits, which lie outside `removed`: one lookup, at any depth.
bool isListableFile(const FileNode& node, const RemovedNodes& removed) {
    return removed.isOnlyNameOutside(node);
}

// A listable file that holds its data here: the large-file cards leave cloud
// placeholders out.
bool isListableLocalFile(const FileNode& node, const RemovedNodes& removed) {
    return isListableFile(node, removed) && !node.flags().contains(FileNodeFlags::dataless);
}

std::vector<std::string> pathsOf(const std::vector<const FileNode*>& nodes, std::size_t limit) {
    std::vector<std::string> paths;
    paths.reserve(std::min(limit, nodes.size()));
    for (std::size_t i = 0; i < nodes.size() && i < limit; ++i) paths.push_back(nodes[i]->path());
    return paths;
}

// A finding's `pathSizes` for its first `limit` nodes (its paths) and its
// unlisted items for the rest.
void recordSizes(SpaceSaverFinding& finding, const std::vector<const FileNode*>& nodes,
                 std::size_t limit, const RemovedNodes& removed) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i < limit) {
            finding.pathSizes.push_back(remainingPathSizes(*nodes[i], removed));
        } else {
            finding.unlistedPaths.push_back(nodes[i]->path());
            finding.unlistedPathSizes.push_back(remainingPathSizes(*nodes[i], removed));
        }
    }
}

// Depth first with an explicit stack: the last node is taken off and all its
// children are pushed in their order. The subtrees of `skipped` (the Trash
// folders and Flatpak's installations) are not entered.
// Visits `root` and its subtree but the `skipped` folders and the nodes moved
// to the Trash since the scan, each with what lies below it.
template <typename Visitor>
void walk(const FileNode& root, const std::vector<const FileNode*>& skipped,
          const RemovedNodes& removed, Visitor&& visit) {
    if (removed.contains(root)) return;
    std::vector<const FileNode*> stack{&root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (std::find(skipped.begin(), skipped.end(), node) != skipped.end()) continue;
        // The root's ancestors were looked at above: the node itself is enough.
        if (!removed.isEmpty() && removed.containsExactly(*node)) continue;
        visit(*node);
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
}

constexpr std::string_view kDownloadsClutterExplanation =
    "Downloads accumulate silently. These are either large or have not been touched in three "
    "months \u2014 most can go, but scan the list for anything you never moved out of this "
    "folder.";
constexpr std::string_view kInstallersExplanation =
    "Disk images and installer packages are only needed until the app is installed.";
constexpr std::string_view kDuplicateInstallersExplanation =
    "Several downloads share a name once version numbers are stripped, which usually means you "
    "kept older installers of the same app.";
constexpr std::string_view kNodeModulesExplanation =
    "Every JavaScript project keeps its own copy of its dependencies. Deleting them frees space "
    "immediately; each project needs one install to come back. Nested node_modules are counted "
    "inside their parent, never twice.";
constexpr std::string_view kLargeFilesExplanation =
    "The single biggest files in the scan. Nothing here is automatically safe to remove \u2014 "
    "this is a shortlist to look through.";
constexpr std::string_view kOldLargeFilesExplanation =
    "Big files you have not changed in half a year. Old exports, downloaded videos and forgotten "
    "disk images tend to show up here.";
constexpr std::string_view kTrashExplanation =
    "Files in the Trash still occupy disk space until it is emptied. Emptying is permanent.";
constexpr std::string_view kSnapshotsExplanation =
    "Time Machine keeps hourly snapshots on the startup disk. They live in purgeable space and "
    "Linux thins them automatically when the disk fills up, so their size does not show up in a "
    "scan. Delete them only if you need space right now and accept losing those restore points.";

}  // namespace

void offerByHomeName(SpaceSaverFinding& finding, const FoldersNamedOtherwise& folders) {
    if (folders.isEmpty()) return;
    const auto rename = [&](std::string& path, SpaceSaverPathSizes& sizes) {
        std::optional<std::string> written = folders.writtenPath(path);
        if (!written) return;
        if (sizes.place.empty()) sizes.place = path;
        path = std::move(*written);
    };
    for (std::size_t i = 0; i < finding.paths.size() && i < finding.pathSizes.size(); ++i)
        rename(finding.paths[i], finding.pathSizes[i]);
    for (std::size_t i = 0; i < finding.unlistedPaths.size() && i < finding.unlistedPathSizes.size(); ++i)
        rename(finding.unlistedPaths[i], finding.unlistedPathSizes[i]);
}

SpaceSaverProbe::SpaceSaverProbe(std::string homeFolder, std::int64_t minimum)
    : SpaceSaverProbe(platform::BaseFolders::forHome(homeFolder), minimum) {}

SpaceSaverProbe::SpaceSaverProbe(const platform::BaseFolders& folders, std::int64_t minimum)
    : home(folders.home),
      minimumSize(minimum),
      cacheHome(folders.cacheHome),
      configHome(folders.configHome),
      dataHome(folders.dataHome),
      downloads([this] {
          if (home.empty()) return std::string();
          const UserDirectories user = UserDirectories::load(home, PathUtil::join(configHome, "user-dirs.dirs"));
          return user.insideHome(user.downloads).value_or(std::string());
      }()),
      clock([] { return std::chrono::system_clock::now(); }),
      systemFlatpakInstallation(Flatpak::kSystemInstallation),
      installedApplicationFolders(home.empty() ? std::vector<std::string>()
                                               : LinuxAppFolders::installedAppImageFolders(home)),
      snapshotLister([] { return TimeMachineSnapshots::list(std::string(kSnapshotVolume)); }) {
    if (!home.empty()) {
        useTrash(TrashService(home));
        return;
    }
    // Without a home folder there is no home Trash to name (a relative path
    // would name one below the working folder); the volumes' Trash still
    // counts in the card.
    trashSummary = [](const DiskScanner& scanner) { return TrashService(std::string()).summary(scanner); };
    trashFolders = [] { return std::vector<std::string>(); };
    trashIdentities = [] { return std::vector<FolderIdentity>(); };
}

void SpaceSaverProbe::useTrash(const TrashService& trash) {
    trashSummary = [trash](const DiskScanner& scanner) { return trash.summary(scanner); };
    trashFolders = [trash] { return DuplicateFinder::trashFoldersToSkip(trash); };
    trashIdentities = [trash] { return trash.trashFolderIdentities(); };
}

std::vector<std::string> SpaceSaverProbe::leftOutFolders() const {
    std::vector<std::string> folders = trashFolders ? trashFolders() : std::vector<std::string>();
    for (std::string& installation : Flatpak::installationFolders(dataHome, systemFlatpakInstallation)) {
        folders.push_back(std::move(installation));
    }
    return folders;
}

RuleProtections SpaceSaverProbe::ruleProtections() const {
    RuleProtections protections;
    if (!home.empty()) {
        protections.userFolders =
            UserDirectories::load(home, PathUtil::join(configHome, "user-dirs.dirs"))
                .standardFolders();
    }
    protections.skippedFolders = leftOutFolders();
    if (trashIdentities) protections.skippedIdentities = trashIdentities();
    protections.installedApplicationFolders = installedApplicationFolders;
    protections.installedProgramTargets = installedProgramLinkTargets(installedApplicationFolders);
    return protections;
}

std::vector<const FileNode*> SpaceSaverProbe::leftOutNodes(const FileNode& root) const {
    std::vector<const FileNode*> nodes = folderNodes(root, leftOutFolders());
    if (!trashIdentities) return nodes;
    // A Trash folder the paths above do not reach (a volume's, met through
    // a bind mount, or the root file system's) is left out all the same.
    for (const FileNode* node : identifiedFolderNodes(root, trashIdentities())) {
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
    return nodes;
}

InstalledProgramNodes SpaceSaverProbe::installedProgramNodes(const FileNode& root) const {
    if (installedApplicationFolders.empty()) return {};
    return InstalledProgramNodes::find(root, installedApplicationFolders,
                                       installedProgramLinkTargets(installedApplicationFolders));
}

std::string SpaceSaverProbe::downloadsName() const {
    return utf8OneLine(PathUtil::lastComponent(downloads));
}

Date SpaceSaverProbe::now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

ScanOptions SpaceSaverProbe::scanOptions() {
    ScanOptions options = ScanOptions::defaults();
    options.workerCount = 4;
    options.applySystemExclusions = false;
    return options;
}

std::vector<SpaceSaverFinding> SpaceSaverProbe::sorted(std::vector<SpaceSaverFinding> findings) {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const SpaceSaverFinding& a, const SpaceSaverFinding& b) {
                         if (a.sizeIsKnown != b.sizeIsKnown) return a.sizeIsKnown;
                         if (a.size != b.size) return a.size > b.size;
                         return a.title < b.title;
                     });
    return findings;
}

std::vector<SpaceSaverFinding> SpaceSaverProbe::run(
    const ScanResult* scanResult, bool includeSnapshots, const DiskScanner& scanner,
    TreeLookup treeLookup, std::optional<std::int64_t> largeFileThreshold,
    std::optional<std::int64_t> oldThreshold, const PartialHandler& onPartial,
    std::stop_token stopToken) const {
    TreeLookup lookup = std::move(treeLookup);
    if (!lookup && scanResult != nullptr) lookup = scanResult->treeLookup();
    FoldersNamedOtherwise aliases;
    if (lookup && scanResult != nullptr && scanResult->root) {
        aliases = foldersNamedOtherwise(scanResult->root, lookup);
        lookup = aliases.lookupThrough(std::move(lookup));
    }
    const ScanOptions options = scanOptions();
    std::vector<SpaceSaverFinding> findings;
    const auto report = [&] {
        if (onPartial) onPartial(sorted(findings));
    };

    for (const DirectoryRule& rule : directoryRules()) {
        if (rule.kind == SpaceSaverKind::userCaches) continue;
        if (auto finding = evaluate(rule, scanner, options, lookup, stopToken)) {
            findings.push_back(std::move(*finding));
            report();
        }
    }
    if (auto finding = applicationCachesFinding(scanner, options, lookup, stopToken)) {
        findings.push_back(std::move(*finding));
        report();
    }
    // Last of the caches: the folder less what the cards above measured in it.
    if (auto finding = userCachesFinding(scanner, options, lookup, findings, stopToken)) {
        findings.push_back(std::move(*finding));
        report();
    }
    if (!stopToken.stop_requested()) {
        if (auto finding = trashFinding(scanner)) {
            findings.push_back(std::move(*finding));
            report();
        }
    }
    for (SpaceSaverFinding& finding : downloadsFindings(scanner, options, lookup, stopToken)) {
        findings.push_back(std::move(finding));
    }
    report();

    if (scanResult != nullptr) {
        if (auto finding = nodeModulesFindings(*scanResult))
            findings.push_back(std::move(*finding));
        for (SpaceSaverFinding& finding :
             largeFileFindings(*scanResult, largeFileThreshold.value_or(kDefaultLargeFileThreshold),
                               oldThreshold.value_or(kDefaultOldFileThreshold), kOldFileDays,
                               kListedFileLimit, now())) {
            findings.push_back(std::move(finding));
        }
    }
    if (includeSnapshots) {
        if (auto finding = snapshotFinding()) findings.push_back(std::move(*finding));
    }
    // What the cards found in the tree under another name than the home's
    // is offered by the home's name.
    for (SpaceSaverFinding& finding : findings) {
        if (finding.kind != SpaceSaverKind::trash) offerByHomeName(finding, aliases);
    }
    return sorted(std::move(findings));
}

std::vector<std::string> SpaceSaverProbe::placeFolders() const {
    // The folders the cards' places lie in, as the cards write them.
    std::vector<std::string> folders;
    const auto add = [&](std::string form) {
        if (form.empty() || form.front() != '/') return;
        form = standardizedPath(form);
        if (std::find(folders.begin(), folders.end(), form) == folders.end()) folders.push_back(std::move(form));
    };
    for (const std::string* folder : {&home, &cacheHome, &configHome, &dataHome, &downloads}) {
        if (folder->empty() || folder->front() != '/') continue;
        // A home written through a link is itself a link as a move names it
        // (its last name kept), which no identity finds: its resolved form
        // is found instead. The form as written comes too, since the cards
        // look their places up by it (the download folder below such a home).
        const KnownFolder known = KnownFolder::of(*folder);
        add(known.asMoved);
        add(*folder);
        add(known.resolved);
    }
    return folders;
}

FoldersNamedOtherwise SpaceSaverProbe::foldersNamedOtherwise(const NodeRef& root, const TreeLookup& lookup) const {
    if (!root || !lookup) return {};
    return FoldersNamedOtherwise::find(root, placeFolders(), lookup);
}

SpaceSaverProbe::TreeLookup SpaceSaverProbe::placesByIdentity(const NodeRef& root, TreeLookup lookup) const {
    return foldersNamedOtherwise(root, lookup).lookupThrough(std::move(lookup));
}

std::optional<SpaceSaverFinding> SpaceSaverProbe::trashFinding(const DiskScanner& scanner) const {
    if (!trashSummary) return std::nullopt;
    TrashSummary summary = trashSummary(scanner);
    // What emptying frees decides: a sparse file's logical size is not space,
    // and a file that keeps a name outside the Trash frees nothing.
    if (summary.reclaimableSize < minimumSize || summary.itemCount < 1) return std::nullopt;
    // As the tree and the other cards name them (a home reached through a link).
    for (std::string& location : summary.locations) {
        if (std::string form = KnownFolder::of(location).asMoved; !form.empty()) location = std::move(form);
    }
    return SpaceSaverFinding(std::string(rawValue(SpaceSaverKind::trash)), SpaceSaverKind::trash,
                             "Trash", plural(summary.itemCount, "item") + " waiting to be deleted",
                             std::string(kTrashExplanation), std::move(summary.locations),
                             summary.size, summary.allocatedSize, summary.reclaimableSize,
                             summary.itemCount, CleanupSafety::reviewNeeded,
                             SpaceSaverAction::emptyTrash(), FileCategory::other, true);
}

std::vector<SpaceSaverFinding> SpaceSaverProbe::downloadsFindings(const DiskScanner& scanner,
                                                                  const ScanOptions& options,
                                                                  const TreeLookup& lookup,
                                                                  std::stop_token stopToken) const {
    if (downloads.empty()) return {};
    const std::string& folder = downloads;
    // A link is not followed, even to a folder: its own metadata decides.
    const std::optional<PathMetadata> metadata = PathMetadata::lstat(folder);
    if (!metadata || !metadata->isDirectory) return {};
    const double nowSeconds = secondsSinceReferenceDate(now());

    NodeRef subtree;
    if (lookup) {
        NodeRef node = lookup(folder);
        // A download folder moved since the scan that exists again is new:
        // it is scanned below.
        if (node && node->isDirectory() && !node->flags().contains(FileNodeFlags::collapsed) &&
            !removedNodes().contains(*node)) {
            subtree = std::move(node);
        }
    }
    // Keeps a tree of our own alive while its nodes are examined.
    std::optional<ScanResult> ownScan;
    if (!subtree) {
        Result<ScanResult, ScanError> scanned = scanner.scan(folder, options, {}, stopToken);
        if (!scanned.ok()) return {};
        ownScan.emplace(std::move(scanned).value());
        subtree = ownScan->root;
        if (!subtree) return {};
    }

    std::vector<const FileNode*> clutter;
    std::vector<const FileNode*> installers;
    const RemovedNodes& removed = ownScan ? RemovedNodes::none() : removedNodes();
    // An AppImage here that a launcher in ~/.local/bin names is installed,
    // and so is a program in a folder here that a link there names.
    const InstalledProgramNodes installed = installedProgramNodes(*subtree);
    walk(*subtree, leftOutNodes(*subtree), removed,
         [&](const FileNode& node) {
             if (!isListableFile(node, removed)) return;
             if (installed.holds(node)) return;
             const std::int64_t size = node.allocatedSize();
             const double modified = node.modificationSeconds();
             const bool big = size > kBigDownloadBytes;
             const bool stale = modified != FileNode::missingTime &&
                                nowSeconds - modified > kStaleDownloadSeconds &&
                                size > kStaleDownloadBytes;
             if (isInstallerExtension(PathUtil::fileExtension(node.name())) &&
                 size > kInstallerBytes) {
                 // A file stands in one Downloads finding only: installers win.
                 installers.push_back(&node);
             } else if (big || stale) {
                 clutter.push_back(&node);
             }
         });

    std::vector<SpaceSaverFinding> findings;
    const NodeTotals clutterTotals = totals(clutter, removed);
    if (!clutter.empty() && clutterTotals.size >= minimumSize) {
        const auto count = static_cast<std::int64_t>(clutter.size());
        sortLargestOnDiskFirst(clutter);
        findings.emplace_back(std::string(rawValue(SpaceSaverKind::downloadsClutter)),
                              SpaceSaverKind::downloadsClutter, "Big or Forgotten Downloads",
                              counted(count, "file", "files") + " over 100 MB or untouched for 90 days",
                              std::string(kDownloadsClutterExplanation),
                              pathsOf(clutter, static_cast<std::size_t>(kListedFileLimit)),
                              clutterTotals.size, clutterTotals.allocated,
                              clutterTotals.reclaimable, count, CleanupSafety::reviewNeeded,
                              SpaceSaverAction::trash(), FileCategory::other, true);
        recordSizes(findings.back(), clutter, static_cast<std::size_t>(kListedFileLimit), removed);
    }

    // Installers whose names differ only in version numbers and separators
    // share a stem. A name without any letters has an empty stem, which says
    // nothing about what the file installs, so such files never pair up.
    std::map<std::string, std::vector<const FileNode*>> byStem;
    for (const FileNode* installer : installers) {
        std::string stem = installerStem(installer->name());
        if (!stem.empty()) byStem[std::move(stem)].push_back(installer);
    }
    std::vector<const FileNode*> duplicates;
    for (const FileNode* installer : installers) {
        const std::string stem = installerStem(installer->name());
        if (!stem.empty() && byStem[stem].size() > 1) duplicates.push_back(installer);
    }
    const bool foundDuplicates = !duplicates.empty();
    std::vector<const FileNode*> listed = foundDuplicates ? duplicates : installers;
    const NodeTotals listedTotals = totals(listed, removed);
    if (!listed.empty() && listedTotals.size >= minimumSize) {
        const auto count = static_cast<std::int64_t>(listed.size());
        sortLargestOnDiskFirst(listed);
        findings.emplace_back(
            std::string(rawValue(SpaceSaverKind::installerArchives)),
            SpaceSaverKind::installerArchives,
            foundDuplicates ? "Duplicate Installers" : "Installer Archives",
            counted(count, "disk image, package or archive", "disk images, packages and archives") + " in " +
                downloadsName(),
            std::string(foundDuplicates ? kDuplicateInstallersExplanation : kInstallersExplanation),
            pathsOf(listed, listed.size()), listedTotals.size, listedTotals.allocated,
            listedTotals.reclaimable, count, CleanupSafety::reviewNeeded, SpaceSaverAction::trash(),
            FileCategory::diskImages, true);
        recordSizes(findings.back(), listed, listed.size(), removed);
    }
    return findings;
}

std::optional<SpaceSaverFinding> SpaceSaverProbe::nodeModulesFindings(
    const ScanResult& scanResult) const {
    if (!scanResult.root) return std::nullopt;
    std::vector<const FileNode*> folders = scanResult.root->outermostDirectories("node_modules");
    // An application Flatpak deployed may carry its own node_modules: it is
    // part of the application, never a project's; one in a Trash is already
    // on its way out.
    const std::vector<const FileNode*> leftOut = leftOutNodes(*scanResult.root);
    std::erase_if(folders, [&](const FileNode* folder) {
        return liesInAny(*folder, leftOut) || removedNodes().contains(*folder);
    });
    const NodeTotals sum = totals(folders, removedNodes());
    if (folders.empty() || sum.size < minimumSize) return std::nullopt;
    sortLargestFirst(folders);
    const auto count = static_cast<std::int64_t>(folders.size());
    SpaceSaverFinding finding(
        std::string(rawValue(SpaceSaverKind::nodeModules)), SpaceSaverKind::nodeModules,
        "node_modules Folders", counted(count, "top-level folder", "top-level folders") + " across your projects",
        std::string(kNodeModulesExplanation), pathsOf(folders, folders.size()), sum.size,
        sum.allocated, sum.reclaimable, count, CleanupSafety::reviewNeeded,
        SpaceSaverAction::trash(), FileCategory::developer, true);
    recordSizes(finding, folders, folders.size(), removedNodes());
    return finding;
}

std::vector<SpaceSaverFinding> SpaceSaverProbe::largeFileFindings(
    const ScanResult& scanResult, std::int64_t largeThreshold, std::int64_t oldThreshold,
    std::int64_t oldDays, std::int64_t limit, Date now) const {
    std::vector<SpaceSaverFinding> findings;
    if (!scanResult.root || limit < 1) return findings;
    const FileNode& root = *scanResult.root;
    const auto listLimit = static_cast<std::size_t>(limit);

    // Very large files by their size on disk, one per file (further hard
    // links and cloud placeholders out), nothing of Flatpak's installations
    // and nothing already in a Trash.
    const std::vector<const FileNode*> leftOut = leftOutNodes(root);
    // A program in or below ~/Applications or ~/.local/bin (an AppImage by
    // its name, or any executable file) is installed, not an old download;
    // so is what a link there names, wherever it lies (~/opt/x.appimage),
    // and a program in or below a folder one names (~/opt/suite).
    const InstalledProgramNodes installed = installedProgramNodes(root);
    std::vector<const FileNode*> large;
    std::int64_t threshold = largeThreshold;
    // The size first: asking the removed set costs a look per ancestor.
    walk(root, leftOut, removedNodes(), [&](const FileNode& node) {
        if (node.allocatedSize() < threshold || !isListableLocalFile(node, removedNodes())) return;
        if (installed.holds(node)) return;
        // After all entries of equal size, so the first one met stays first.
        const auto at = std::upper_bound(large.begin(), large.end(), node.allocatedSize(),
                                         [](std::int64_t size, const FileNode* kept) {
                                             return size > kept->allocatedSize();
                                         });
        large.insert(at, &node);
        if (large.size() > listLimit) {
            large.pop_back();
            threshold = std::max(large.back()->allocatedSize(), largeThreshold);
        }
    });
    if (!large.empty()) {
        const NodeTotals sum = totals(large, removedNodes());
        const auto count = static_cast<std::int64_t>(large.size());
        findings.emplace_back(
            std::string(rawValue(SpaceSaverKind::largeFiles)), SpaceSaverKind::largeFiles,
            "Files Over " + ByteFormatter::string(largeThreshold, "0 bytes"),
            counted(count, "very large file", "very large files"), std::string(kLargeFilesExplanation),
            pathsOf(large, large.size()), sum.size, sum.allocated, sum.reclaimable, count,
            CleanupSafety::reviewNeeded, SpaceSaverAction::openLocation(), FileCategory::other,
            true);
        recordSizes(findings.back(), large, large.size(), removedNodes());
    }

    // Large untouched files: one pass over the whole tree.
    const double nowSeconds = secondsSinceReferenceDate(now);
    const double maximumAge = static_cast<double>(oldDays) * 86'400.0;
    std::vector<const FileNode*> old;
    walk(root, leftOut, removedNodes(), [&](const FileNode& node) {
        if (node.allocatedSize() < oldThreshold || !isListableLocalFile(node, removedNodes())) return;
        if (installed.holds(node)) return;
        const double modified = node.modificationSeconds();
        if (modified == FileNode::missingTime || !(nowSeconds - modified > maximumAge)) return;
        old.push_back(&node);
    });
    if (!old.empty()) {
        sortLargestOnDiskFirst(old);
        const NodeTotals sum = totals(old, removedNodes());
        const auto count = static_cast<std::int64_t>(old.size());
        findings.emplace_back(std::string(rawValue(SpaceSaverKind::oldLargeFiles)),
                              SpaceSaverKind::oldLargeFiles, "Large & Untouched",
                              counted(count, "file", "files") + " over " +
                                  ByteFormatter::string(oldThreshold, "0 bytes") +
                                  ", unmodified for " + plural(oldDays, "day"),
                              std::string(kOldLargeFilesExplanation), pathsOf(old, listLimit),
                              sum.size, sum.allocated, sum.reclaimable, count,
                              CleanupSafety::reviewNeeded, SpaceSaverAction::openLocation(),
                              FileCategory::other, true);
        recordSizes(findings.back(), old, listLimit, removedNodes());
    }
    return findings;
}

std::optional<SpaceSaverFinding> SpaceSaverProbe::snapshotFinding() const {
    if (!snapshotLister) return std::nullopt;
    const std::vector<LocalSnapshot> snapshots = snapshotLister();
    if (snapshots.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(snapshots.size());
    return SpaceSaverFinding(
        std::string(rawValue(SpaceSaverKind::timeMachineSnapshots)),
        SpaceSaverKind::timeMachineSnapshots, "Time Machine Local Snapshots",
        plural(count, "snapshot") + " on this volume", std::string(kSnapshotsExplanation), {}, 0, 0,
        0, count, CleanupSafety::caution,
        SpaceSaverAction::runCommand(TimeMachineSnapshots::deleteAllCommand(kSnapshotVolume)),
        FileCategory::backups, false);
}

std::string SpaceSaverProbe::installerStem(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8Lossy(name));
    text.toLower(icu::Locale::getRoot());
    const std::int32_t lastDot = text.lastIndexOf(static_cast<char16_t>(u'.'));
    if (lastDot >= 0) text.truncate(lastDot);

    icu::UnicodeString stem;
    bool separatorSinceLastCharacter = false;
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) continue;
        if (c == '.' || c == '-' || c == '_' || c == ' ') {
            if (!stem.isEmpty() && !separatorSinceLastCharacter)
                stem.append(static_cast<char16_t>(u'-'));
            separatorSinceLastCharacter = true;
            continue;
        }
        stem.append(c);
        separatorSinceLastCharacter = false;
    }
    while (!stem.isEmpty() && stem.charAt(stem.length() - 1) == u'-')
        stem.truncate(stem.length() - 1);
    std::string result;
    stem.toUTF8String(result);
    return result;
}

std::shared_ptr<SpaceSaverJob> SpaceSaverProbe::start(
    std::shared_ptr<const ScanResult> scanResult, bool includeSnapshots, DiskScanner scanner,
    std::optional<std::int64_t> largeFileThreshold, std::optional<std::int64_t> oldThreshold,
    JobCompletion completion) const {
    return SpaceSaverJob::start(
        [probe = *this, scanResult = std::move(scanResult), includeSnapshots,
         scanner = std::move(scanner), largeFileThreshold,
         oldThreshold](SpaceSaverJob::State& state) {
            const std::stop_token stop = state.stopToken();
            auto findings = probe.run(
                scanResult.get(), includeSnapshots, scanner, {}, largeFileThreshold, oldThreshold,
                [&state](const std::vector<SpaceSaverFinding>& partial) {
                    state.publishProgress(partial);
                },
                stop);
            state.setValue(std::make_shared<const std::vector<SpaceSaverFinding>>(std::move(findings)));
            return stop.stop_requested() ? JobOutcome::cancelled() : JobOutcome::succeeded();
        },
        std::move(completion));
}

}  // namespace tarnwick
