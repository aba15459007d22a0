// CleanupQueue: the Trash request of the whole queue, built from the fields
// as they were when it was asked for; on `longWorkPool()` for a large queue.
#include "Tarnwick/Models/CleanupQueue.h"

#include <utility>

namespace tarnwick {

void CleanupQueue::makeTrashRequest(TrashRequestReady ready) {
    // The URLs are the de-duplicated paths, built from every queued node's
    // path: tens of milliseconds for a large queue.
    if (trashRequests_.empty() && contents_.size() <= kInlineWorkLimit) {
        std::vector<FileURL> urls = queuedURLs();
        TrashGuards guards = contents_.guards(urls);
        ready(std::move(urls), std::move(guards));
        return;
    }
    trashRequests_.push_back({contents_.snapshot(), std::move(ready)});
    if (trashRequests_.size() == 1) startTrashRequest();
}

void CleanupQueue::startTrashRequest() {
    if (trashRequests_.empty()) return;
    struct Built {
        std::vector<FileURL> urls;
        TrashGuards guards;
    };
    // Never stale: the request is the queue as it was asked for. The
    // snapshot goes with the worker, which lets it go.
    trashRequestTask_.start(
        [before = std::move(trashRequests_.front().contents)](std::stop_token) {
            Built built;
            built.urls = QueueContents::urlsOf(
                *before.queue, before.paths ? *before.paths : QueueContents::deduplicatedPathsOf(*before.queue, *before.pending));
            built.guards = QueueContents::guardsOf(*before.guards, built.urls);
            return built;
        },
        [this](Built built) {
            if (trashRequests_.empty()) return;
            TrashRequestReady ready = std::move(trashRequests_.front().ready);
            trashRequests_.pop_front();
            // The next request starts before `ready`, which may make another one.
            if (!trashRequests_.empty()) startTrashRequest();
            ready(std::move(built.urls), std::move(built.guards));
        });
}

}  // namespace tarnwick
