// AppModel: moving the cleanup queue to the Trash, and what follows every
// move to the Trash (the queue's and a single node's): pruning, the rescan
// hint and the banner.

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tarnwick {

namespace {

// A callback that runs exactly once: when called, or else when its last copy
// goes (the model, and the pruning it waited for, gone first).
std::function<void()> runningOnce(std::function<void()> done) {
    if (!done) return {};
    struct Once {
        std::function<void()> done;
        ~Once() {
            if (done) done();
        }
    };
    auto once = std::make_shared<Once>();
    once->done = std::move(done);
    return [once] {
        if (std::function<void()> done = std::exchange(once->done, {})) done();
    };
}

}  // namespace

void AppModel::moveQueueToTrash(std::function<void()> done) {
    std::vector<FileURL> urls = cleanup_->queuedURLs();
    if (urls.empty()) {
        if (done) done();
        return;
    }
    QPointer<AppModel> self(this);
    auto answer = [self, done = std::move(done)](TrashResult result) mutable {
        // Last, so that whoever waits sees the pruned queue and the banner.
        if (self && !result.cancelled) {
            self->afterTrash(std::move(result), {}, {}, std::move(done));
        } else if (done) {
            done();
        }
    };
    // Staged copies of a content keep their guards, checked across the whole
    // batch at each rename.
    TrashGuards guards = cleanup_->guards(urls);
    if (std::any_of(guards.begin(), guards.end(), [](const auto& guard) { return guard.has_value(); })) {
        services_.guardedTrashAction(std::move(urls), std::move(guards), settings_.confirmBeforeTrash(),
                                     std::move(answer));
        return;
    }
    services_.trashAction(std::move(urls), settings_.confirmBeforeTrash(), std::move(answer));
}

void AppModel::afterTrash(TrashResult result, const NodeList& nodes, const std::optional<std::string>& movedName,
                          std::function<void()> done) {
    // The banner is made first: it reads the first failure's path and only
    // how many moved, so the moved paths can then be taken out of the result.
    std::optional<std::string> banner = CleanupQueue::trashBatchBanner(result, movedName);
    std::vector<std::string> moved;
    moved.reserve(result.succeeded.size());
    for (FileURL& url : result.succeeded) moved.push_back(std::move(url.path));
    if (!moved.empty()) scanRoad_->setNeedsRescan(true);
    if (banner) cleanup_->setBanner(std::move(banner));
    pruneAfterTrash(std::move(moved), nodes, std::move(done));
}

void AppModel::pruneAfterTrash(std::vector<std::string> paths, NodeList nodes, std::function<void()> done) {
    if (paths.empty() && nodes.empty()) {
        if (done) done();
        return;
    }
    QPointer<AppModel> self(this);
    cleanup_->recordTrashed(std::move(paths), std::move(nodes), [self, done = runningOnce(std::move(done))] {
        if (self) self->leaveRemovedNodes();
        if (done) done();
    });
}

void AppModel::leaveRemovedNodes() {
    NavigationModel& navigation = *navigation_;
    if (navigation.selection() && countsAsRemoved(*navigation.selection())) navigation.setSelection(nullptr);
    HoverModel* hover = navigation.hover();
    if (hover->node() && countsAsRemoved(*hover->node())) {
        hover->setNode(nullptr);
        hover->setPoint(std::nullopt);
    }
    if (const NodeRef focus = navigation.focus(); focus && countsAsRemoved(*focus)) {
        navigation.focusWithBreadcrumb(cleanup_->removedNodes().nearestSurvivingAncestor(focus));
    }
}

}  // namespace tarnwick
