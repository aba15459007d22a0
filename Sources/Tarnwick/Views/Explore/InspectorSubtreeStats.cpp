#include "Tarnwick/Views/Explore/InspectorSubtreeStats.h"

#include <QThreadPool>

#include <span>
#include <utility>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

namespace {

struct Stopped {};

// The category a file with several names counts in: that of its first name
// that is a file's node of its own (names inside a collapsed folder have
// none), else other.
FileCategory linkedFileCategory(const FileTree& tree, const FileTree::LinkGroup& group) {
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const FileTree::LinkName name = tree.linkName(group.firstName + i);
        if (!name.isInside() && name.node != nullptr && !name.node->isDirectory()) return name.node->category();
    }
    return FileCategory::other;
}

// Adds to `breakdown` what `folder` frees through the files whose names all
// lie in it but not all in one child, each to its category, as the layouts
// count that entry (`namedFilesShown`): nothing for a folder without
// children, and nothing for a file one of whose names counts as removed.
void addNamedFiles(const FileNode& folder, const LinkIndex& links, const RemovedNodes& removed,
                   std::map<FileCategory, std::int64_t>& breakdown) {
    if (folder.childCount() == 0) return;
    const FileTree* tree = folder.tree();
    if (tree == nullptr) return;
    const std::span<const FileTree::LinkGroup> groups = tree->linkGroups();
    const bool anyRemoved = !removed.isEmpty();
    for (const std::uint32_t index : links.groupsHeldBy(&folder)) {
        const FileTree::LinkGroup& group = groups[index];
        bool gone = false;
        for (std::uint32_t i = 0; anyRemoved && i < group.nameCount && !gone; ++i) {
            // A name inside a collapsed folder goes with that folder.
            const FileNode* name = tree->linkName(group.firstName + i).node;
            gone = name == nullptr || removed.contains(*name);
        }
        if (gone || group.reclaimable <= 0) continue;
        std::int64_t& sum = breakdown[linkedFileCategory(*tree, group)];
        sum = saturatingAdd(sum, group.reclaimable);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// InspectorSubtreeWalk

std::optional<InspectorSubtreeStats> InspectorSubtreeWalk::walk(
    const NodeRef& root, SizeMode sizeMode, std::int64_t largestLimit, const RemovedNodes& removed,
    const std::function<bool()>& checkpoint, const LinkIndex* links) {
    InspectorSubtreeStats stats;
    if (!root) return stats;
    // Only the reclaimable mode counts a file with several names at the
    // folder that holds them all rather than at a name.
    const LinkIndex* heldNames = sizeMode == SizeMode::reclaimable ? links : nullptr;
    const std::size_t limit = largestLimit > 0 ? static_cast<std::size_t>(largestLimit) : 0;
    // The largest files so far, each with the size it was ranked by.
    std::vector<std::pair<std::int64_t, const FileNode*>> largest;
    largest.reserve(limit + 1);
    std::int64_t floor = 0;
    std::uint64_t visits = 0;
    const bool anyRemoved = !removed.isEmpty();

    const std::optional<Stopped> stopped =
        root->forEachDescendantChecked<Stopped>([&](const FileNode& node) -> Result<bool, Stopped> {
            ++visits;
            if (visits % kCheckpointInterval == 0 && checkpoint && !checkpoint())
                return fail(Stopped{});
            if (anyRemoved && removed.containsExactly(node)) return false;
            if (node.isDirectory()) {
                if (heldNames != nullptr) addNamedFiles(node, *heldNames, removed, stats.breakdown);
                return true;
            }
            // What the file counts for now: a further name of a file whose
            // carrying name moved carries its bytes, as the Table reads it.
            const std::int64_t size =
                anyRemoved ? removed.remainingSize(node, sizeMode) : node.countedSize(sizeMode);
            if (size != 0 || !node.isHardlinkDuplicate()) {
                std::int64_t& sum = stats.breakdown[node.category()];
                sum = saturatingAdd(sum, size);
            }
            if (limit == 0 || size < floor) return true;
            // Before the first strictly smaller file: equal sizes keep the
            // order in which the walk met them.
            auto at = largest.begin();
            while (at != largest.end() && at->first >= size) ++at;
            largest.insert(at, {size, &node});
            if (largest.size() > limit) {
                largest.pop_back();
                floor = largest.back().first;
            }
            return true;
        });
    if (stopped) return std::nullopt;

    stats.largest.reserve(largest.size());
    for (const auto& ranked : largest) stats.largest.emplace_back(root, ranked.second);
    return stats;
}

std::optional<InspectorSubtreeStats> InspectorSubtreeWalk::stats(const NodeRef& root,
                                                                 SizeMode sizeMode,
                                                                 std::int64_t largestLimit,
                                                                 const RemovedNodes& removed,
                                                                 std::stop_token stop,
                                                                 const LinkIndex* links) {
    if (!root || removed.contains(*root)) return InspectorSubtreeStats{};
    return walk(root, sizeMode, largestLimit, removed, [&stop] { return !stop.stop_requested(); },
                links);
}

std::int64_t InspectorSubtreeWalk::itemCount(const FileNode& node) {
    return static_cast<std::int64_t>(node.fileCount()) +
           static_cast<std::int64_t>(node.directoryCount());
}

// ---------------------------------------------------------------------------
// SubtreeStatsState

SubtreeStatsState::SubtreeStatsState(CleanupQueue& cleanup, SettingsMirrors& mirrors,
                                     LinkIndexBuilds& linkIndexBuilds, std::int64_t largestLimit,
                                     QObject* receiver)
    : cleanup_(cleanup),
      mirrors_(mirrors),
      linkIndexBuilds_(linkIndexBuilds),
      limit_(largestLimit),
      task_(receiver, QThreadPool::globalInstance()) {
    // A small subtree counted before its tree's link index was built is
    // counted again once it is.
    linksBuilt_ = QObject::connect(&linkIndexBuilds_, &LinkIndexBuilds::built, receiver,
                     [this](const FileTree* tree) {
                         if (!linksAwaited_ || linksAwaited_->tree() != tree) return;
                         const NodeRef node = std::exchange(linksAwaited_, nullptr);
                         update(node);
                         if (onChange) onChange();
                     });
}

SubtreeStatsState::~SubtreeStatsState() { QObject::disconnect(linksBuilt_); }

SubtreeStatsKey SubtreeStatsState::keyFor(const CleanupQueue& cleanup,
                                          const SettingsMirrors& mirrors, const FileNode& node) {
    return {node.scanSerial(), &node, mirrors.sizeMode(), cleanup.removedNodesChangeCount()};
}

void SubtreeStatsState::update(const NodeRef& node) {
    synchronous_.reset();
    linksAwaited_ = nullptr;
    if (!node) {
        currentKey_.reset();
        runningKey_.reset();
        task_.stop();
        return;
    }
    const SubtreeStatsKey key = keyFor(cleanup_, mirrors_, *node);
    currentKey_ = key;
    const std::int64_t items = InspectorSubtreeWalk::itemCount(*node);
    if (items <= InspectorSubtreeWalk::kSynchronousItemLimit) {
        runningKey_.reset();
        task_.stop();
        // The GUI thread never waits for the link index: until it is built
        // the files with several names are left out, and counted on `built`.
        const LinkIndex* links = nullptr;
        if (key.sizeMode == SizeMode::reclaimable) {
            if (linkIndexBuilds_.ensureBuilt(node->tree()))
                links = node->tree() != nullptr ? node->tree()->builtLinkIndex() : nullptr;
            else
                linksAwaited_ = node;
        }
        synchronous_ = InspectorSubtreeWalk::stats(node, key.sizeMode, limit_, cleanup_.removedNodes(),
                                                   {}, links);
        return;
    }
    // A large subtree: nothing to count for a file or an empty folder (the
    // node inspector shows no breakdown for them), nothing to start when the
    // stored result or the running pass is already for this key.
    if (limit_ > 0 && (!node->isDirectory() || node->childCount() == 0)) {
        runningKey_.reset();
        task_.stop();
        return;
    }
    if (storedKey_ == key) {
        runningKey_.reset();
        task_.stop();
        return;
    }
    if (runningKey_ == key && task_.isRunning()) return;
    runningKey_ = key;
    // The job holds the node (and with it the tree) and a read-only copy of
    // the removed set, so a new scan or a later removal never changes what it
    // reads.
    RemovedNodes::Snapshot removed = cleanup_.removedNodesSnapshot();
    const std::int64_t limit = limit_;
    task_.start(
        [node, removed, key, limit](std::stop_token stop) {
            // On the pool the link index may be built (or waited for) here.
            const FileTree* tree = node->tree();
            const LinkIndex* links = key.sizeMode == SizeMode::reclaimable && tree != nullptr &&
                                             !tree->linkGroups().empty()
                                         ? &tree->linkIndex()
                                         : nullptr;
            return InspectorSubtreeWalk::stats(node, key.sizeMode, limit,
                                               RemovedNodes::orNone(removed), stop, links);
        },
        [this, key](std::optional<InspectorSubtreeStats> result) {
            runningKey_.reset();
            if (!result || currentKey_ != key) return;
            stored_ = std::move(result);
            storedKey_ = key;
            if (onChange) onChange();
        });
}

void SubtreeStatsState::stop() {
    task_.stop();
    linksAwaited_ = nullptr;
    runningKey_.reset();
    currentKey_.reset();
    synchronous_.reset();
}

std::optional<InspectorSubtreeStats> SubtreeStatsState::displayed() const {
    if (synchronous_) return synchronous_;
    if (stored_ && storedKey_ && currentKey_ == storedKey_) return stored_;
    return std::nullopt;
}

}  // namespace tarnwick
