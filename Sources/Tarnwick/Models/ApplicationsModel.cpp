#include "Tarnwick/Models/ApplicationsModel.h"

namespace tarnwick {

ApplicationsModel::ApplicationsModel(QObject* parent) : ScreenModel(parent) {}

void ApplicationsModel::stopWork(StopReason) { cancelLoad(); }

void ApplicationsModel::cancelLoad() {
    ++loadGeneration_;
    if (isLoadingApps_) {
        isLoadingApps_ = false;
        emit isLoadingAppsChanged();
    }
}

}  // namespace tarnwick
