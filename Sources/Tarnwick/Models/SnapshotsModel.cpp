#include "Tarnwick/Models/SnapshotsModel.h"

#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

SnapshotsModel::SnapshotsModel(std::optional<std::string> directory, QObject* parent)
    : QObject(parent) {
    auto opened = SnapshotStore::open(std::move(directory));
    if (opened.ok()) {
        store_ = opened.value();
    } else {
        errorMessage_ = "Couldn't open the snapshots folder: " + opened.error().message;
    }
}

SnapshotsModel::~SnapshotsModel() = default;

void SnapshotsModel::setSizeMode(SizeMode mode) {
    if (mode == sizeMode_) return;
    sizeMode_ = mode;
    emit sizeModeChanged();
}

}  // namespace tarnwick
