// AppModel: moving the cleanup queue to the Trash, the items of every move
// named as the home names them, and what follows every move to the Trash
// (the queue's, a single node's and every screen's): pruning, the rescan hint
// and the banner.

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/TrashActivity.h"
#include "Tarnwick/Models/CleanupBanners.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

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
    // The request (every queued path, and the guards kept for them) is the
    // queue as it is now; for a large queue it is built on a worker and the
    // trash action is asked for when it is ready.
    QPointer<AppModel> self(this);
    cleanup_->makeTrashRequest([self, done = runningOnce(std::move(done))](std::vector<FileURL> urls,
                                                                          TrashGuards guards) mutable {
        if (!self || urls.empty()) {
            if (done) done();
            return;
        }
        self->askToTrash(std::move(urls), std::move(guards), std::move(done));
    });
}

void AppModel::askToTrash(std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done) {
    QPointer<AppModel> self(this);
    const std::optional<std::uint64_t> requestedOn = shownSerial();
    // The cleanup bar shows the request's progress once it takes a while.
    TrashCompletion answer =
        queueTrashActivity_->follow([self, requestedOn, done = std::move(done)](TrashResult result) mutable {
            // Last, so that whoever waits sees the pruned queue and the banner.
            if (self && !result.cancelled) {
                self->afterTrash(std::move(result), {}, {}, std::move(done), requestedOn);
            } else if (done) {
                done();
            }
        });
    sendByHomeNames(std::move(urls), std::move(guards),
                    [self, answer = std::move(answer)](HomeNamedRequest request) mutable {
                        TrashCompletion done = answeredAsRequested(std::move(answer), std::move(request.requested));
                        if (!self) {
                            done(TrashResult{.cancelled = true});
                            return;
                        }
                        // Staged copies of a content keep their guards, checked
                        // across the whole batch at each rename.
                        if (std::any_of(request.guards.begin(), request.guards.end(),
                                        [](const auto& guard) { return guard.has_value(); })) {
                            self->services_.guardedTrashAction(std::move(request.urls), std::move(request.guards),
                                                               self->settings_.confirmBeforeTrash(), std::move(done));
                            return;
                        }
                        self->services_.trashAction(std::move(request.urls), self->settings_.confirmBeforeTrash(),
                                                    std::move(done));
                    });
}

void AppModel::sendByHomeNames(std::vector<FileURL> urls, TrashGuards guards,
                               std::function<void(HomeNamedRequest request)> send) {
    const std::shared_ptr<const ScanResult> shown = scanRoad_->scanState().result();
    const std::string home = homeFolderOrNothing();
    if (!shown || !shown->root || home.empty()) {
        send(HomeNamedRequest{std::move(urls), std::move(guards), nullptr});
        return;
    }
    // The check reads every path: a large request is checked on the worker
    // too, so that the GUI thread never walks it. The home's names were read
    // off the GUI thread before the tree was shown; names of another home
    // (the home changed since) are read again on the worker.
    const HomeFolderNames* shownNames = scanRoad_->shownHomeNames();
    if (shownNames != nullptr && !shownNames->areOf(home)) shownNames = nullptr;
    const bool checked = shownNames != nullptr && urls.size() <= CleanupQueue::kInlineWorkLimit;
    if (checked && !mayLieInAHomeNamedOtherwise(urls, *shownNames)) {
        send(HomeNamedRequest{std::move(urls), std::move(guards), nullptr});
        return;
    }
    std::optional<HomeFolderNames> names;
    if (shownNames != nullptr) names = *shownNames;
    // The folders are found as Space Savers' cards find theirs: by identity,
    // a walk of the tree and a few looks at the disk.
    QPointer<AppModel> self(this);
    runLongWork([self, shown, home, folders = platform::BaseFolders::forHome(home), checked, names = std::move(names),
                 urls = std::move(urls), guards = std::move(guards), send = std::move(send)]() mutable {
        HomeNamedRequest request{std::move(urls), std::move(guards), nullptr};
        if (!names) names = HomeFolderNames::read(folders);
        if (checked || mayLieInAHomeNamedOtherwise(request.urls, *names)) {
            const FoldersNamedOtherwise found =
                SpaceSaverProbe(home, 0).foldersNamedOtherwise(shown->root, shown->treeLookup());
            request = namedByHome(std::move(request.urls), std::move(request.guards), found);
        }
        // A late answer never reaches a model that is gone: the request goes
        // with it, unsent.
        postToGuiThread([self, send = std::move(send), request = std::move(request)]() mutable {
            if (self) send(std::move(request));
        });
    });
}

std::optional<std::uint64_t> AppModel::shownSerial() const {
    if (const NodeRef root = scanRoad_->scanRoot()) return root->scanSerial();
    return std::nullopt;
}

void AppModel::afterTrash(TrashResult result, const NodeList& nodes, const std::optional<std::string>& movedName,
                          std::function<void()> done, std::optional<std::uint64_t> requestedOn) {
    // The banner is made first: it reads the first failure's path and only
    // how many moved, so the moved URLs can then be taken out of the result
    // whole (their paths are read by the pruning, on a worker when many).
    std::optional<std::string> banner = CleanupBanners::trashBatchBanner(result, movedName);
    if (banner) cleanup_->setBanner(std::move(banner));
    recordMove(CleanupQueue::MovedBatch{std::move(result.succeeded), std::move(result.movedItems), requestedOn},
               nodes, std::move(done));
}

void AppModel::recordMove(CleanupQueue::MovedBatch moved, const NodeList& nodes, std::function<void()> done) {
    if (moved.urls.empty() && nodes.empty()) {
        if (done) done();
        return;
    }
    if (!moved.urls.empty()) scanRoad_->setNeedsRescan(true);
    // A scan under way may have read these items before they went: its tree
    // takes them into its removed set when it is shown, each only where that
    // scan read the item as the move found it.
    if (scanRoad_->scanState().kind() == ScanState::Kind::scanning) {
        // The two lists stay in step: an item the move told nothing of is
        // an empty one.
        moved.items.resize(moved.urls.size());
        movedDuringScan_.urls.insert(movedDuringScan_.urls.end(), moved.urls.begin(), moved.urls.end());
        movedDuringScan_.items.insert(movedDuringScan_.items.end(), moved.items.begin(), moved.items.end());
    }
    cleanup_->recordMovedBatch(std::move(moved), nodes, afterPruning(std::move(done)));
}

void AppModel::applyMovesDuringScan() {
    if (movedDuringScan_.urls.empty()) return;
    CleanupQueue::MovedBatch moved = std::exchange(movedDuringScan_, {});
    // Asked for on another tree: only what this scan read as it moved.
    moved.requestedOn = std::nullopt;
    scanRoad_->setNeedsRescan(true);
    cleanup_->recordMovedBatch(std::move(moved), {}, afterPruning({}));
}

TrashAction AppModel::screenTrashAction() {
    QPointer<AppModel> self(this);
    return [self, action = services_.trashAction](std::vector<FileURL> urls, bool confirm,
                                                  TrashCompletion done) {
        if (!self) {
            action(std::move(urls), confirm, recordingAnswer(self, std::move(done), std::nullopt));
            return;
        }
        const std::optional<std::uint64_t> requestedOn = self->shownSerial();
        self->sendByHomeNames(std::move(urls), {},
                              [self, action, confirm, requestedOn, done = std::move(done)](HomeNamedRequest request) mutable {
                                  // Recorded by the URLs the screen asked by.
                                  action(std::move(request.urls), confirm,
                                         answeredAsRequested(recordingAnswer(self, std::move(done), requestedOn),
                                                             std::move(request.requested)));
                              });
    };
}

GuardedTrashAction AppModel::screenGuardedTrashAction() {
    QPointer<AppModel> self(this);
    return [self, action = services_.guardedTrashAction](std::vector<FileURL> urls,
                                                         TrashGuards guards, bool confirm,
                                                         TrashCompletion done) {
        if (!self) {
            action(std::move(urls), std::move(guards), confirm, recordingAnswer(self, std::move(done), std::nullopt));
            return;
        }
        const std::optional<std::uint64_t> requestedOn = self->shownSerial();
        self->sendByHomeNames(std::move(urls), std::move(guards),
                              [self, action, confirm, requestedOn, done = std::move(done)](HomeNamedRequest request) mutable {
                                  action(std::move(request.urls), std::move(request.guards), confirm,
                                         answeredAsRequested(recordingAnswer(self, std::move(done), requestedOn),
                                                             std::move(request.requested)));
                              });
    };
}

TrashCompletion AppModel::recordingAnswer(QPointer<AppModel> self, TrashCompletion done,
                                          std::optional<std::uint64_t> requestedOn) {
    // The screen's progress (its Cancel, its counts) goes with the request.
    std::shared_ptr<TrashProgress> progress = done.progress();
    auto answer = [self, requestedOn, done = std::move(done)](TrashResult result) mutable {
        if (!self || result.cancelled || result.succeeded.empty()) {
            done(std::move(result));
            return;
        }
        // The screen hears the answer once the moved items are in the
        // removed set, so that what it reads again leaves them out. The
        // window's banner tells the move as Explore's moves do, and asks
        // for a rescan; the screen keeps its own outcome text.
        auto answered = std::make_shared<TrashResult>(std::move(result));
        auto record = [self, requestedOn, answered, done = std::move(done)](TrashResult copy) mutable {
            if (!self) {
                done(std::move(*answered));
                return;
            }
            self->afterTrash(std::move(copy), {}, {}, [answered, done = std::move(done)]() mutable {
                done(std::move(*answered));
            }, requestedOn);
        };
        // The pruning takes its own copy of the answer while the screen
        // keeps the answer whole: a large one (a rule's finding may hold
        // 100,000 paths) is copied on a worker, never on the GUI thread.
        if (answered->succeeded.size() <= CleanupQueue::kInlineWorkLimit) {
            record(*answered);
            return;
        }
        runLongWork([answered, record = std::move(record)]() mutable {
            TrashResult copy = *answered;
            postToGuiThread([record = std::move(record), copy = std::move(copy)]() mutable {
                record(std::move(copy));
            });
        });
    };
    return TrashCompletion(std::move(answer), std::move(progress));
}

std::function<void()> AppModel::afterPruning(std::function<void()> done) {
    QPointer<AppModel> self(this);
    return [self, done = runningOnce(std::move(done))] {
        if (self) self->leaveRemovedNodes();
        if (done) done();
    };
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
