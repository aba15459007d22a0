#include "Tarnwick/Models/SpaceSaversModel.h"

namespace tarnwick {

SpaceSaversModel::SpaceSaversModel(AppSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

void SpaceSaversModel::cancelRefresh() { emit refreshCancelled(); }

}  // namespace tarnwick
