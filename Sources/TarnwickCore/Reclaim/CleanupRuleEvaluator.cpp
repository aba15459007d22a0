#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick::RuleEvaluator {

namespace {

constexpr double kUnknownTime = std::numeric_limits<double>::infinity();
constexpr double kNoFile = -std::numeric_limits<double>::infinity();

// Folders whose content the scan did not see: their subtree's times are
// unknown.
constexpr FileNodeFlags kUnseenContent = FileNodeFlags{FileNodeFlags::inaccessible,
                                                       FileNodeFlags::excluded,
                                                       FileNodeFlags::collapsed,
                                                       FileNodeFlags::mountPoint};

// Where a rule's location lies in the tree. Node paths are never built
// during the walk (a path per node costs time in proportion to the depth):
// the location is found once, and the walk carries whether a node lies at
// or under it.
enum class Reach : std::uint8_t {
    anywhere,  // no location, or one that holds the whole tree
    below,     // the location node and what lies under it
    nowhere,   // the location is not in the tree: nothing can match
};

struct Prepared {
    const CleanupRule* rule = nullptr;
    Reach reach = Reach::anywhere;
    // The rule's location is an installed-applications folder or lies inside
    // one: it names the programs there itself.
    bool namesInstalledApplications = false;
    // The node of the location folder (never a match itself), or null.
    const FileNode* locationNode = nullptr;
    std::unordered_set<FileCategory> categories;
    std::unordered_set<std::string> extensions;
};

// Per-rule state of a frame.
constexpr std::uint8_t kSuppressed = 1;  // the rule matched this node or an ancestor
constexpr std::uint8_t kInside = 2;      // the node lies at or under the rule's location

// The newest times of one folder's whole subtree: `kUnknownTime` when some
// time is unknown or some part unseen; `opened` is `kNoFile` when the subtree
// holds no file. `folders` counts the folders of the subtree, itself included.
struct SubtreeTimes {
    double modified = kNoFile;
    double opened = kNoFile;
    std::size_t folders = 1;
};

// The subtree times of every folder under `root`, in the pre-order of the
// walk (children in their stored order), so that a walk in the same order
// finds a folder's entry by counting: its first child folder follows it, and
// each further child folder follows the subtree of the one before. One
// pre-order pass lists the folders, one pass over them from the last folds
// each into the folder above: linear, and no recursion whatever the depth.
// Stopped, it answers what it has (the caller ends too).
std::vector<SubtreeTimes> subtreeTimes(const FileNode& root, const std::stop_token& stop) {
    std::vector<const FileNode*> folders;
    std::vector<const FileNode*> stack{&root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory()) continue;
        folders.push_back(node);
        if (folders.size() % kVisitedReportInterval == 0 && stop.stop_requested()) return {};
        const auto children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }

    const auto known = [](double seconds) {
        return seconds == FileNode::missingTime ? kUnknownTime : seconds;
    };
    std::vector<SubtreeTimes> times(folders.size());
    for (std::size_t index = folders.size(); index-- > 0;) {
        const FileNode& folder = *folders[index];
        SubtreeTimes& own = times[index];
        if (folder.flags().intersects(kUnseenContent)) {
            own.modified = own.opened = kUnknownTime;
        } else {
            own.modified = known(folder.modificationSeconds());
        }
        std::size_t next = index + 1;
        for (const FileNode* child : folder.children()) {
            if (child->isDirectory()) {
                const SubtreeTimes& below = times[next];
                own.modified = std::max(own.modified, below.modified);
                own.opened = std::max(own.opened, below.opened);
                own.folders += below.folders;
                next += below.folders;
                continue;
            }
            const bool unseen = child->flags().contains(FileNodeFlags::inaccessible);
            own.modified =
                std::max(own.modified, unseen ? kUnknownTime : known(child->modificationSeconds()));
            own.opened = std::max(own.opened, unseen ? kUnknownTime : known(child->accessSeconds()));
        }
    }
    return times;
}

struct Frame {
    const FileNode* node = nullptr;
    // The node's entry in the subtree times when it is a folder and they
    // were computed.
    std::size_t folderIndex = 0;
    // One state per prepared rule (`kSuppressed`, `kInside`).
    std::vector<std::uint8_t> states;
};

// Whether `days` whole days of 86,400 s lie strictly before the interval
// from `seconds` to `nowSeconds`; never for an unknown time.
bool olderThan(double seconds, std::int64_t days, double nowSeconds) {
    if (seconds == FileNode::missingTime) return false;
    return static_cast<double>(days) * 86'400.0 < nowSeconds - seconds;
}

// The times a node's age conditions test: a file's own; a folder's newest of
// its subtree, with a folder without files never opened in a way that counts.
struct NodeTimes {
    double modified = FileNode::missingTime;
    double opened = FileNode::missingTime;
};

NodeTimes agesOf(const FileNode& node, const SubtreeTimes* subtree) {
    if (!node.isDirectory()) return {node.modificationSeconds(), node.accessSeconds()};
    if (subtree == nullptr) return {};
    const auto usable = [](double seconds) {
        return std::isfinite(seconds) ? seconds : FileNode::missingTime;
    };
    return {usable(subtree->modified), usable(subtree->opened)};
}

// Whether moving the node frees what it holds, as `removed` knows it now: a
// folder; a file that is its file's only name (scanned so, or its other
// names emptied from the Trash since); a symbolic link the scan met with
// one name. One name of a file with others frees nothing, whichever name
// the scan counts the file under. The node lies outside the set.
bool movingFreesWhatItHolds(const FileNode& node, const RemovedNodes& removed) {
    if (node.isDirectory()) return true;
    if (node.isSymlink()) return !node.hasOtherNames() && !node.isHardlinkDuplicate();
    return removed.isOnlyNameOutside(node);
}

// What a node offers, read through the removed set once a rule asks (most
// nodes fail a cheaper condition first), then kept for the other rules. The
// walk never enters a node of the set, so every node it reads lies outside
// it, and a reading costs one lookup however deep the node lies.
class NodeReading {
  public:
    NodeReading(const FileNode& node, const RemovedNodes& removed) : node_(node), removed_(removed) {}

    bool freesWhatItHolds() const {
        if (!freesKnown_) {
            frees_ = movingFreesWhatItHolds(node_, removed_);
            freesKnown_ = true;
        }
        return frees_;
    }
    // Its logical bytes left: a folder's less what left below it, a file's own.
    std::int64_t logicalSize() const {
        if (!logicalSizeKnown_) {
            logicalSize_ = removed_.remainingMeasurementOutside(node_).logicalSize;
            logicalSizeKnown_ = true;
        }
        return logicalSize_;
    }

  private:
    const FileNode& node_;
    const RemovedNodes& removed_;
    // Plain flags rather than optionals: GCC 12 warns falsely of an
    // uninitialized optional once this is inlined at -O3.
    mutable bool freesKnown_ = false;
    mutable bool frees_ = false;
    mutable bool logicalSizeKnown_ = false;
    mutable std::int64_t logicalSize_ = 0;
};

bool matches(const Prepared& prepared, const FileNode& node, bool inside, const NodeTimes& times,
             const NodeReading& reading, double nowSeconds) {
    const CleanupRule& rule = *prepared.rule;
    if (!inside) return false;
    // The location folder itself is where the rule looks, never a match.
    if (&node == prepared.locationNode) return false;
    if (!prepared.categories.empty() && !prepared.categories.contains(node.category())) {
        return false;
    }
    if (!prepared.extensions.empty()) {
        const std::string extension = PathUtil::fileExtension(node.name());
        if (extension.empty() || !prepared.extensions.contains(extension)) return false;
    }
    if (!reading.freesWhatItHolds()) return false;
    if (rule.minimumSize && reading.logicalSize() < *rule.minimumSize) return false;
    if (rule.olderThanDays && !olderThan(times.modified, *rule.olderThanDays, nowSeconds)) {
        return false;
    }
    if (rule.lastOpenedBeforeDays &&
        !olderThan(times.opened, *rule.lastOpenedBeforeDays, nowSeconds)) {
        return false;
    }
    return true;
}

// The node of the tree under `root` whose path is exactly `path`, or null.
const FileNode* nodeAtPath(const FileNode& root, std::string_view path) {
    const FileNode* found = root.node(path);
    return found != nullptr && found->path() == path ? found : nullptr;
}

}  // namespace

std::vector<RuleMatch> evaluate(const std::vector<CleanupRule>& rules, const NodeRef& root,
                                Date now, std::string_view homePath,
                                const RuleProtections& protections, const RemovedNodes& removed,
                                std::stop_token stop, const VisitedCallback& visited) {
    std::vector<Prepared> prepared;
    bool anyAge = false;
    for (const CleanupRule& rule : rules) {
        if (!rule.isEnabled || !rule.hasConditions() || rule.hasValueMatchingEveryFile()) continue;
        Prepared entry;
        entry.rule = &rule;
        prepared.push_back(std::move(entry));
        anyAge = anyAge || rule.olderThanDays || rule.lastOpenedBeforeDays;
    }
    if (prepared.empty() || !root) return {};

    const std::string rootPath = PathUtil::normalizedPathKey(root->path());
    // The tree's paths are resolved; the folders the user names are found in
    // it in both of their forms (a home reached through a link is still the
    // home).
    const auto nodeOf = [&](const KnownFolder& folder) {
        const FileNode* node = nodeAtPath(*root, folder.resolved);
        return node != nullptr ? node : nodeAtPath(*root, folder.asMoved);
    };
    const std::string home = PathUtil::normalizedPathKey(homePath);
    // The left-out folders in the tree, each found as written and resolved,
    // and the Trash folders wherever the tree meets them.
    std::vector<const FileNode*> skippedNodes = folderNodes(*root, protections.skippedFolders);
    for (const FileNode* node : identifiedFolderNodes(*root, protections.skippedIdentities)) {
        if (std::find(skippedNodes.begin(), skippedNodes.end(), node) == skippedNodes.end()) {
            skippedNodes.push_back(node);
        }
    }
    // The application folders, with every folder a link there names
    // (~/opt/suite), and the files a link there names.
    const InstalledProgramNodes installedPrograms = InstalledProgramNodes::find(
        *root, protections.installedApplicationFolders, protections.installedProgramTargets);
    // Everything scanned lies in a left-out folder: nothing to offer.
    if (std::find(skippedNodes.begin(), skippedNodes.end(), root.get()) != skippedNodes.end()) return {};
    // Everything scanned was moved away since: nothing to offer.
    if (removed.contains(*root)) return {};
    for (Prepared& entry : prepared) {
        const CleanupRule& rule = *entry.rule;
        if (rule.locationPrefix) {
            const KnownFolder location =
                KnownFolder::of(PathUtil::normalizedPathKey(PathUtil::expand(*rule.locationPrefix, home)));
            if (PathUtil::isAtOrUnder(rootPath, location.asMoved) ||
                PathUtil::isAtOrUnder(rootPath, location.resolved)) {
                entry.reach = Reach::anywhere;
                if (location.is(rootPath)) entry.locationNode = root.get();
            } else {
                entry.locationNode = nodeOf(location);
                entry.reach = entry.locationNode != nullptr ? Reach::below : Reach::nowhere;
            }
            for (const std::string& folder : protections.installedApplicationFolders) {
                const KnownFolder known = KnownFolder::of(folder);
                if (known.contains(location.asMoved) || known.contains(location.resolved)) {
                    entry.namesInstalledApplications = true;
                }
            }
        }
        entry.categories.insert(rule.categories.begin(), rule.categories.end());
        entry.extensions.insert(rule.extensions.begin(), rule.extensions.end());
    }

    // Folders no rule hands over as a whole, found once by their paths, and
    // every folder that holds one of them.
    std::unordered_set<const FileNode*> kept{root.get()};
    const auto keepWithParents = [&](const FileNode* node) {
        for (; node != nullptr && kept.insert(node).second; node = node->parent()) {
        }
    };
    const auto keep = [&](std::string_view path) {
        const KnownFolder folder = KnownFolder::of(path);
        keepWithParents(nodeAtPath(*root, folder.asMoved));
        keepWithParents(nodeAtPath(*root, folder.resolved));
    };
    keep(home);
    for (const std::string& folder : protections.userFolders) keep(folder);
    // Left-out folders are not entered; a folder holding one is kept whole.
    std::unordered_set<const FileNode*> leftOut;
    for (const FileNode* node : skippedNodes) {
        leftOut.insert(node);
        keepWithParents(node->parent());
    }

    // Installed programs (`isInstalledProgramFile`), and every folder that
    // holds one: no rule that does not name their folder as its place yields
    // them.
    std::unordered_set<const FileNode*> installed;
    for (const FileNode* folder : installedPrograms.folders) {
        std::vector<const FileNode*> pending{folder};
        while (!pending.empty()) {
            const FileNode* node = pending.back();
            pending.pop_back();
            if (leftOut.contains(node)) continue;
            if (node->isDirectory()) {
                for (const FileNode* child : node->children()) pending.push_back(child);
            } else if (isInstalledProgramFile(*node)) {
                for (const FileNode* at = node; at != nullptr && installed.insert(at).second;
                     at = at->parent()) {
                }
            }
        }
    }
    // A file a link there names is installed too, whatever it is.
    for (const FileNode* node : installedPrograms.files) {
        for (const FileNode* at = node; at != nullptr && installed.insert(at).second; at = at->parent()) {
        }
    }

    const std::vector<SubtreeTimes> times =
        anyAge ? subtreeTimes(*root, stop) : std::vector<SubtreeTimes>();
    if (anyAge && times.empty()) return {};  // stopped

    const double nowSeconds = secondsSinceReferenceDate(now);
    std::vector<std::vector<const FileNode*>> found(prepared.size());
    std::vector<Frame> stack;
    std::vector<std::uint8_t> rootStates(prepared.size(), 0);
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const Prepared& entry = prepared[i];
        // A rule whose location is not in the tree is done before it starts.
        if (entry.reach == Reach::nowhere) rootStates[i] = kSuppressed;
        if (entry.reach == Reach::anywhere || entry.locationNode == root.get()) rootStates[i] |= kInside;
    }
    stack.push_back({root.get(), 0, std::move(rootStates)});
    std::int64_t visitedCount = 0;
    std::vector<std::size_t> childIndices;
    while (!stack.empty()) {
        if (++visitedCount % kVisitedReportInterval == 0) {
            if (stop.stop_requested()) break;
            if (visited) visited(visitedCount);
        }
        Frame frame = std::move(stack.back());
        stack.pop_back();
        const FileNode& node = *frame.node;
        if (leftOut.contains(&node)) continue;
        // What was moved away since the scan is neither offered nor entered
        // (the walk never enters it, so its own entry is the one to look at).
        if (removed.containsExactly(node)) continue;
        const SubtreeTimes* subtree =
            node.isDirectory() && !times.empty() ? &times[frame.folderIndex] : nullptr;
        const NodeTimes ages = agesOf(node, subtree);
        const NodeReading reading(node, removed);
        const bool isKept = kept.contains(&node);
        const bool holdsInstalled = installed.contains(&node);
        bool allSuppressed = true;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            std::uint8_t& state = frame.states[i];
            if ((state & kSuppressed) == 0 && !isKept &&
                (!holdsInstalled || prepared[i].namesInstalledApplications) &&
                matches(prepared[i], node, (state & kInside) != 0, ages, reading, nowSeconds)) {
                found[i].push_back(&node);
                state |= kSuppressed;
            }
            allSuppressed = allSuppressed && (state & kSuppressed) != 0;
        }
        if (allSuppressed) continue;
        // Each child folder's entry in the subtree times, counted in the
        // order of the children.
        const auto children = node.children();
        childIndices.assign(children.size(), 0);
        if (subtree != nullptr) {
            std::size_t next = frame.folderIndex + 1;
            for (std::size_t c = 0; c < children.size(); ++c) {
                if (!children[c]->isDirectory()) continue;
                childIndices[c] = next;
                next += times[next].folders;
            }
        }
        // Last child pushed first, so that children come off the stack in
        // their stored order and the matches are in pre-order.
        for (std::size_t c = children.size(); c-- > 0;) {
            Frame child{children[c], childIndices[c], frame.states};
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                if (children[c] == prepared[i].locationNode) child.states[i] |= kInside;
            }
            stack.push_back(std::move(child));
        }
    }

    std::vector<RuleMatch> matchesOut;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (found[i].empty()) continue;
        RuleMatch match;
        match.rule = *prepared[i].rule;
        match.nodes.reserve(found[i].size());
        for (const FileNode* node : found[i]) {
            match.nodes.emplace_back(root, node);  // shares ownership of the tree
            match.totalSize += removed.remainingMeasurementOutside(*node).logicalSize;
        }
        // The matches never nest; files whose names they hold only between
        // them are freed by moving them all.
        match.reclaimableSize = bytesFreedByMoving(found[i], removed);
        match.itemCount = static_cast<std::int64_t>(found[i].size());
        matchesOut.push_back(std::move(match));
    }
    return matchesOut;
}

}  // namespace tarnwick::RuleEvaluator
