#include "Tarnwick/Views/Explore/InspectorSubtreeStats.h"

#include <QThreadPool>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

namespace {

struct Stopped {};

}  // namespace

// ---------------------------------------------------------------------------
// InspectorSubtreeWalk

std::optional<InspectorSubtreeStats> InspectorSubtreeWalk::walk(
    const NodeRef& root, SizeMode sizeMode, std::int64_t largestLimit, const RemovedNodes& removed,
    const std::function<bool()>& checkpoint) {
    InspectorSubtreeStats stats;
    if (!root) return stats;
    const std::size_t limit = largestLimit > 0 ? static_cast<std::size_t>(largestLimit) : 0;
    std::vector<const FileNode*> largest;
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
            if (node.isDirectory()) return true;
            const std::int64_t size = node.countedSize(sizeMode);
            if (!node.isHardlinkDuplicate()) {
                std::int64_t& sum = stats.breakdown[node.category()];
                sum = saturatingAdd(sum, size);
            }
            if (limit == 0 || size < floor) return true;
            // Before the first strictly smaller file: equal sizes keep the
            // order in which the walk met them.
            auto at = largest.begin();
            while (at != largest.end() && (*at)->countedSize(sizeMode) >= size) ++at;
            largest.insert(at, &node);
            if (largest.size() > limit) {
                largest.pop_back();
                floor = largest.back()->countedSize(sizeMode);
            }
            return true;
        });
    if (stopped) return std::nullopt;

    stats.largest.reserve(largest.size());
    for (const FileNode* file : largest) stats.largest.emplace_back(root, file);
    return stats;
}

std::optional<InspectorSubtreeStats> InspectorSubtreeWalk::stats(const NodeRef& root,
                                                                 SizeMode sizeMode,
                                                                 std::int64_t largestLimit,
                                                                 const RemovedNodes& removed,
                                                                 std::stop_token stop) {
    if (!root || removed.contains(*root)) return InspectorSubtreeStats{};
    return walk(root, sizeMode, largestLimit, removed, [&stop] { return !stop.stop_requested(); });
}

std::int64_t InspectorSubtreeWalk::itemCount(const FileNode& node) {
    return static_cast<std::int64_t>(node.fileCount()) +
           static_cast<std::int64_t>(node.directoryCount());
}

// ---------------------------------------------------------------------------
// SubtreeStatsState

SubtreeStatsState::SubtreeStatsState(CleanupQueue& cleanup, SettingsMirrors& mirrors,
                                     std::int64_t largestLimit, QObject* receiver)
    : cleanup_(cleanup),
      mirrors_(mirrors),
      limit_(largestLimit),
      task_(receiver, QThreadPool::globalInstance()) {}

SubtreeStatsKey SubtreeStatsState::keyFor(const CleanupQueue& cleanup,
                                          const SettingsMirrors& mirrors, const FileNode& node) {
    return {node.scanSerial(), &node, mirrors.sizeMode(), cleanup.removedNodesChangeCount()};
}

void SubtreeStatsState::update(const NodeRef& node) {
    synchronous_.reset();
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
        synchronous_ =
            InspectorSubtreeWalk::stats(node, key.sizeMode, limit_, cleanup_.removedNodes());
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
            return InspectorSubtreeWalk::stats(node, key.sizeMode, limit,
                                               RemovedNodes::orNone(removed), stop);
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
