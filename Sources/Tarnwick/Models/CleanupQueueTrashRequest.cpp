// CleanupQueue: the Trash request of the whole queue, built from the fields
// as they were when it was asked for; on `longWorkPool()` for a large queue.
#include "Tarnwick/Models/CleanupQueue.h"

#include "Tarnwick/Models/CleanupBanners.h"

#include <utility>

namespace tarnwick {

void CleanupQueue::makeTrashRequest(TrashRequestReady ready) {
    // The URLs are the de-duplicated paths, built from every queued node's
    // path: tens of milliseconds for a large queue.
    if (!trashRequests_.busy() && contents_.size() <= kInlineWorkLimit) {
        std::vector<FileURL> urls = queuedURLs();
        TrashGuards guards = contents_.guards(urls);
        ready(std::move(urls), std::move(guards));
        return;
    }
    trashRequests_.push({contents_.snapshot(), std::move(ready), {}, {}});
}

CleanupQueue::TrashRequestPipeline::Steps CleanupQueue::trashRequestSteps() {
    TrashRequestPipeline::Steps steps;
    // Never stale: the request is the queue as it was asked for. The
    // snapshot goes with the worker, which lets it go.
    steps.prepare = [](TrashRequest& request) {
        return [before = std::move(request.contents)] {
            BuiltRequest built;
            built.urls = QueueContents::urlsOf(
                *before.queue,
                before.paths ? *before.paths
                             : QueueContents::deduplicatedPathsOf(*before.queue, *before.pending));
            built.guards = QueueContents::guardsOf(*before.guards, built.urls);
            return built;
        };
    };
    steps.install = [](TrashRequest& request, BuiltRequest built) {
        request.urls = std::move(built.urls);
        request.guards = std::move(built.guards);
    };
    // A request that could not be built asks for nothing.
    steps.fail = [this](TrashRequest&, const std::string& reason) {
        setBanner(CleanupBanners::failedStepBanner(QueueStep::trashRequest, 0, reason));
    };
    steps.finish = [](TrashRequest& request) {
        request.ready(std::move(request.urls), std::move(request.guards));
    };
    return steps;
}

}  // namespace tarnwick
