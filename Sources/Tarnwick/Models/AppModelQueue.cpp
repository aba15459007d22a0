// AppModel: moving the cleanup queue to the Trash, and what follows every
// move to the Trash (the queue's and a single node's): pruning, the rescan
// hint and the banner.

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"

namespace tarnwick {

void AppModel::moveQueueToTrash(std::function<void()> done) {
    std::vector<FileURL> urls = cleanup_->queuedURLs();
    if (urls.empty()) {
        if (done) done();
        return;
    }
    QPointer<AppModel> self(this);
    services_.trashAction(std::move(urls), settings_.confirmBeforeTrash(),
                          [self, done = std::move(done)](TrashResult result) {
                              if (self && !result.cancelled) self->afterTrash(std::move(result), {});
                              // Last, so that whoever waits sees the pruned queue and the banner.
                              if (done) done();
                          });
}

void AppModel::afterTrash(TrashResult result, const NodeList& nodes, const std::optional<std::string>& movedName) {
    // The banner is made first: it reads the first failure's path and only
    // how many moved, so the moved paths can then be taken out of the result.
    std::optional<std::string> banner = CleanupQueue::trashBatchBanner(result, movedName);
    std::vector<std::string> moved;
    moved.reserve(result.succeeded.size());
    for (FileURL& url : result.succeeded) moved.push_back(std::move(url.path));
    pruneAfterTrash(moved, nodes);
    if (!moved.empty()) scanRoad_->setNeedsRescan(true);
    if (banner) cleanup_->setBanner(std::move(banner));
}

void AppModel::pruneAfterTrash(const std::vector<std::string>& paths, const NodeList& nodes) {
    if (paths.empty() && nodes.empty()) return;
    cleanup_->recordTrashed(paths, nodes);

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
