#include "Tarnwick/Models/SpaceSaversModel.h"

namespace tarnwick {

SpaceSaversModel::SpaceSaversModel(AppSettings settings, QObject* parent)
    : ScreenModel(parent), settings_(std::move(settings)) {}

void SpaceSaversModel::cancelRefresh() { emit refreshCancelled(); }

void SpaceSaversModel::stopWork(StopReason) { cancelRefresh(); }

}  // namespace tarnwick
