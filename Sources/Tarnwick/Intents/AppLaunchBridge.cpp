#include "Tarnwick/Intents/AppLaunchBridge.h"

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick {

AppModel* AppLaunchBridge::model() const { return model_.data(); }

void AppLaunchBridge::setModel(AppModel* model) { model_ = model; }

void runMainWindowStartupTasks(AppModel& model, AppLaunchBridge* bridge) {
    if (bridge != nullptr) {
        bridge->setModel(&model);
        if (auto path = bridge->pendingScanPath()) {
            // Cleared first, so that a second window does not scan it again.
            bridge->setPendingScanPath(std::nullopt);
            model.scanRoad().scan(ScanTarget::folder(std::move(*path)));
        }
    }
    model.startScheduledSnapshots();
}

}  // namespace tarnwick
