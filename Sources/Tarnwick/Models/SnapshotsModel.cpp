#include "Tarnwick/Models/SnapshotsModel.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

std::optional<SnapshotThresholdOption> snapshotThresholdOption(std::int64_t bytes) {
    for (SnapshotThresholdOption option : kSnapshotThresholdOptions) {
        if (static_cast<std::int64_t>(option) == bytes) return option;
    }
    return std::nullopt;
}

ScanSnapshot SnapshotsModel::captureOf(const ScanResult& result) {
    return ScanSnapshot::capture(result, kCaptureDepth, kCaptureMinimumSize);
}

SnapshotsModel::SnapshotsModel(Services services, QObject* parent)
    : ScreenModel(parent),
      services_(std::move(services)),
      storeTask_(this, services_.pool),
      captureTask_(this, services_.pool),
      currentCaptureTask_(this, services_.pool),
      deltaTask_(this, services_.pool) {
    if (!services_.capture) services_.capture = &SnapshotsModel::captureOf;
    if (!services_.compare) services_.compare = &SnapshotDelta::compare;

    // Opening creates the folder, and listing reads every file: both on the
    // store's worker, the first of its jobs.
    isLoading_ = true;
    // The jobs only make closures of `this`; those run on the GUI thread while
    // the model lives.
    enqueueStore([this, directory = services_.directory](StoreSlot& slot) -> std::function<void()> {
        auto opened = SnapshotStore::open(directory);
        if (!opened) {
            return [this, message = opened.error().message] {
                storeFailed_ = true;
                setErrorMessage("Couldn't open the snapshots folder: " + message);
                setIsLoading(false);
            };
        }
        slot.store = opened.value();
        auto listed = slot.store->list();
        if (!listed) {
            return [this, message = listed.error().message] {
                setErrorMessage("Couldn't load snapshots: " + message);
                setIsLoading(false);
            };
        }
        return [this, list = std::move(listed.value())]() mutable {
            // In the store's order, newest first. Nothing was saved or
            // deleted before: those jobs come after this one.
            setSnapshots(std::move(list));
            setErrorMessage(std::nullopt);
            setIsLoading(false);
        };
    });
}

SnapshotsModel::~SnapshotsModel() = default;

// --- The store's worker ----------------------------------------------------------

void SnapshotsModel::enqueueStore(StoreJob job) {
    storeJobs_.push_back(std::move(job));
    runNextStoreJob();
}

void SnapshotsModel::runNextStoreJob() {
    if (storeTask_.isRunning() || storeJobs_.empty()) return;
    StoreJob job = std::move(storeJobs_.front());
    storeJobs_.pop_front();
    storeTask_.start(
        [job = std::move(job), slot = storeSlot_](std::stop_token) -> std::function<void()> {
            try {
                return job(*slot);
            } catch (...) {
                // Out of memory while reading or encoding: the job answers
                // nothing, and the queue goes on.
                return {};
            }
        },
        [this](std::function<void()> apply) {
            if (apply) apply();
            runNextStoreJob();
        });
}

void SnapshotsModel::save(ScanSnapshot snapshot, std::function<void(bool)> done) {
    auto shared = std::make_shared<ScanSnapshot>(std::move(snapshot));
    enqueueStore([this, shared, done = std::move(done)](StoreSlot& slot) mutable -> std::function<void()> {
        if (!slot.store) {
            return [done = std::move(done)] {
                if (done) done(false);
            };
        }
        auto saved = slot.store->save(*shared);
        std::optional<std::string> failure;
        if (!saved) failure = saved.error().message;
        return [this, shared, failure = std::move(failure), done = std::move(done)] {
            if (failure) {
                setErrorMessage("Couldn't save the snapshot: " + *failure);
            } else {
                setErrorMessage(std::nullopt);
                applySaved(std::move(*shared));
            }
            if (done) done(!failure);
        };
    });
}

void SnapshotsModel::applySaved(ScanSnapshot snapshot) {
    std::vector<ScanSnapshot> list;
    list.reserve(snapshots_.size() + 1);
    const Uuid id = snapshot.id;
    list.push_back(std::move(snapshot));
    for (ScanSnapshot& existing : snapshots_) {
        // The file of that id was replaced.
        if (existing.id != id) list.push_back(std::move(existing));
    }
    // Stable: a new snapshot stays before an older one of the same time.
    std::stable_sort(list.begin(), list.end(),
                     [](const ScanSnapshot& a, const ScanSnapshot& b) { return a.createdAt > b.createdAt; });
    setSnapshots(std::move(list));
}

// --- Captures ---------------------------------------------------------------

void SnapshotsModel::captureCurrentScan(const std::shared_ptr<const ScanResult>& result) {
    if (storeFailed_ || !result) return;
    captureTask_.start(
        [capture = services_.capture, result = result](std::stop_token) mutable {
            ScanSnapshot snapshot = capture(*result);
            // The tree is let go here, off the GUI thread, when this was its
            // last holder.
            result.reset();
            return snapshot;
        },
        [this](ScanSnapshot snapshot) { save(std::move(snapshot)); });
}

void SnapshotsModel::compareWithCurrentScan(const ScanSnapshot& snapshot,
                                            const std::shared_ptr<const ScanResult>& result) {
    if (!result) return;
    currentCaptureTask_.start(
        [capture = services_.capture, result = result](std::stop_token) mutable {
            auto current = std::make_shared<const ScanSnapshot>(capture(*result));
            result.reset();
            return current;
        },
        [this, before = snapshot.id](std::shared_ptr<const ScanSnapshot> current) {
            transientCurrentSnapshot_ = std::move(current);
            setBeforeID(before);
            setAfterID(std::nullopt);
            setAfterIsCurrentScan(true);
            recomputeDelta();
        });
}

void SnapshotsModel::captureForSchedule(std::shared_ptr<const ScanResult> result,
                                        std::function<void(std::optional<std::vector<ScanSnapshot>>)> done) {
    if (storeFailed_ || !result) {
        done(std::nullopt);
        return;
    }
    scheduledCaptures_.remove_if([](const std::unique_ptr<BackgroundTask>& task) { return !task->isRunning(); });
    auto& task = scheduledCaptures_.emplace_back(std::make_unique<BackgroundTask>(this, services_.pool));
    task->start(
        [capture = services_.capture, result = std::move(result)](std::stop_token) mutable {
            ScanSnapshot snapshot = capture(*result);
            result.reset();
            return snapshot;
        },
        [this, done = std::move(done)](ScanSnapshot snapshot) mutable {
            // The answer follows this save's own outcome, whatever
            // `errorMessage` holds by the time it lands.
            save(std::move(snapshot), [this, done = std::move(done)](bool saved) {
                if (!saved) return done(std::nullopt);
                done(snapshots_);
            });
        });
}

// --- Sides and comparison ------------------------------------------------------

void SnapshotsModel::select(const ScanSnapshot& snapshot) {
    transientCurrentSnapshot_.reset();
    setAfterIsCurrentScan(false);
    if (beforeID_ == snapshot.id) {
        setBeforeID(std::nullopt);
    } else if (afterID_ == snapshot.id) {
        setAfterID(std::nullopt);
    } else if (!beforeID_) {
        setBeforeID(snapshot.id);
    } else if (!afterID_) {
        setAfterID(snapshot.id);
    } else {
        setBeforeID(snapshot.id);
        setAfterID(std::nullopt);
    }
    recomputeDelta();
}

void SnapshotsModel::deleteSnapshot(const ScanSnapshot& snapshot) {
    if (storeFailed_) return;
    enqueueStore([this, id = snapshot.id](StoreSlot& slot) -> std::function<void()> {
        if (!slot.store) return {};
        auto removed = slot.store->deleteSnapshot(id);
        std::optional<std::string> failure;
        if (!removed) failure = removed.error().message;
        return [this, id, failure = std::move(failure)] {
            if (failure) {
                setErrorMessage("Couldn't delete the snapshot: " + *failure);
                return;
            }
            setErrorMessage(std::nullopt);
            // In place: a copy of every stored snapshot's entries would hold
            // up the GUI thread.
            std::erase_if(snapshots_, [&](const ScanSnapshot& s) { return s.id == id; });
            emit snapshotsChanged();
            if (beforeID_ == id) setBeforeID(std::nullopt);
            if (afterID_ == id) setAfterID(std::nullopt);
            recomputeDelta();
        };
    });
}

const ScanSnapshot* SnapshotsModel::findSnapshot(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    auto found = std::find_if(snapshots_.begin(), snapshots_.end(), [&](const ScanSnapshot& s) { return s.id == *id; });
    return found == snapshots_.end() ? nullptr : &*found;
}

void SnapshotsModel::recomputeDelta() {
    const ScanSnapshot* before = findSnapshot(beforeID_);
    std::shared_ptr<const ScanSnapshot> after;
    if (before != nullptr) {
        if (afterIsCurrentScan_) {
            after = transientCurrentSnapshot_;
        } else if (const ScanSnapshot* stored = findSnapshot(afterID_)) {
            after = std::make_shared<const ScanSnapshot>(*stored);
        }
    }
    if (before == nullptr || !after) {
        // Also drops a comparison still running.
        deltaTask_.stop();
        setDelta(std::nullopt);
        return;
    }
    deltaTask_.start(
        [compare = services_.compare, before = std::make_shared<const ScanSnapshot>(*before), after,
         threshold = static_cast<std::int64_t>(thresholdOption_), mode = sizeMode_](std::stop_token) {
            return compare(*before, *after, threshold, mode);
        },
        [this](SnapshotDelta delta) { setDelta(std::move(delta)); });
}

std::vector<SnapshotDelta::Change> SnapshotsModel::visibleChanges() const {
    if (!delta_) return {};
    if (!hideNested_) return delta_->changes;
    std::vector<SnapshotDelta::Change> shown;
    for (const SnapshotDelta::Change& change : delta_->changes) {
        if (!change.isNested) shown.push_back(change);
    }
    return shown;
}

// --- Fields ----------------------------------------------------------------------

void SnapshotsModel::setThresholdOption(SnapshotThresholdOption option) {
    const bool changed = option != thresholdOption_;
    thresholdOption_ = option;
    if (changed) emit thresholdOptionChanged();
    recomputeDelta();
}

void SnapshotsModel::setSizeMode(SizeMode mode) {
    const bool changed = mode != sizeMode_;
    sizeMode_ = mode;
    if (changed) emit sizeModeChanged();
    recomputeDelta();
}

void SnapshotsModel::setHideNested(bool hide) {
    if (hide == hideNested_) return;
    hideNested_ = hide;
    emit hideNestedChanged();
}

void SnapshotsModel::setSnapshots(std::vector<ScanSnapshot> snapshots) {
    snapshots_ = std::move(snapshots);
    emit snapshotsChanged();
}

void SnapshotsModel::setIsLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void SnapshotsModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void SnapshotsModel::setBeforeID(std::optional<Uuid> id) {
    if (id == beforeID_) return;
    beforeID_ = id;
    emit beforeIDChanged();
}

void SnapshotsModel::setAfterID(std::optional<Uuid> id) {
    if (id == afterID_) return;
    afterID_ = id;
    emit afterIDChanged();
}

void SnapshotsModel::setAfterIsCurrentScan(bool value) {
    if (value == afterIsCurrentScan_) return;
    afterIsCurrentScan_ = value;
    emit afterIsCurrentScanChanged();
}

void SnapshotsModel::setDelta(std::optional<SnapshotDelta> delta) {
    delta_ = std::move(delta);
    emit deltaChanged();
}

}  // namespace tarnwick
