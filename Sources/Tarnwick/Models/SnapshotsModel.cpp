#include "Tarnwick/Models/SnapshotsModel.h"

#include <QPointer>

#include "Tarnwick/Support/GuiThread.h"

#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

SnapshotsModel::SnapshotsModel(std::optional<std::string> directory, QObject* parent)
    : ScreenModel(parent) {
    auto opened = SnapshotStore::open(std::move(directory));
    if (opened.ok()) {
        store_ = opened.value();
    } else {
        errorMessage_ = "Couldn't open the snapshots folder: " + opened.error().message;
    }
}

SnapshotsModel::~SnapshotsModel() = default;

void SnapshotsModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void SnapshotsModel::setSizeMode(SizeMode mode) {
    if (mode == sizeMode_) return;
    sizeMode_ = mode;
    emit sizeModeChanged();
}

void SnapshotsModel::captureForSchedule(std::shared_ptr<const ScanResult> result,
                                        std::function<void(std::optional<std::vector<ScanSnapshot>>)> done) {
    if (!store_ || !result) {
        done(std::nullopt);
        return;
    }
    QPointer<SnapshotsModel> self(this);
    runInBackground([self, store = store_, result = std::move(result), done = std::move(done)]() mutable {
        const ScanSnapshot snapshot = ScanSnapshot::capture(*result, 4, 1'000'000);
        result.reset();
        std::optional<std::string> failure;
        std::vector<ScanSnapshot> stored;
        if (auto saved = store->save(snapshot); !saved) {
            failure = saved.error().message;
        } else if (auto listed = store->list()) {
            stored = std::move(listed.value());
        } else {
            stored = {snapshot};
        }
        postToGuiThread([self, failure, stored = std::move(stored), done = std::move(done)]() mutable {
            if (!self) return done(std::nullopt);
            if (failure) {
                self->setErrorMessage(failure);
                return done(std::nullopt);
            }
            self->setErrorMessage(std::nullopt);
            done(std::move(stored));
        });
    });
}

}  // namespace tarnwick
