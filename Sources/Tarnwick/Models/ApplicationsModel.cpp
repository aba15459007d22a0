#include "Tarnwick/Models/ApplicationsModel.h"

namespace tarnwick {

ApplicationsModel::ApplicationsModel(QObject* parent) : QObject(parent) {}

void ApplicationsModel::cancelLoad() {
    ++loadGeneration_;
    if (isLoadingApps_) {
        isLoadingApps_ = false;
        emit isLoadingAppsChanged();
    }
}

}  // namespace tarnwick
