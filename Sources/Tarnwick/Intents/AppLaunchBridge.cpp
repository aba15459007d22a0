#include "Tarnwick/Intents/AppLaunchBridge.h"

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick {
namespace {

QPointer<AppModel>& modelSlot() {
    static QPointer<AppModel> model;
    return model;
}

std::optional<std::string>& pendingSlot() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

AppModel* AppLaunchBridge::model() { return modelSlot().data(); }
void AppLaunchBridge::setModel(AppModel* model) { modelSlot() = model; }
const std::optional<std::string>& AppLaunchBridge::pendingScanPath() { return pendingSlot(); }
void AppLaunchBridge::setPendingScanPath(std::optional<std::string> path) {
    pendingSlot() = std::move(path);
}
void AppLaunchBridge::reset() {
    modelSlot() = nullptr;
    pendingSlot().reset();
}

void runMainWindowStartupTasks(AppModel& model) {
    AppLaunchBridge::setModel(&model);
    if (auto path = AppLaunchBridge::pendingScanPath()) {
        // Cleared first, so that a second window does not scan it again.
        AppLaunchBridge::setPendingScanPath(std::nullopt);
        model.scan(ScanTarget::folder(std::move(*path)));
    }
    AppLaunchBridge::setModel(&model);
    model.startScheduledSnapshots();
}

}  // namespace tarnwick
