#include "Tarnwick/Models/SystemMonitorModel.h"

namespace tarnwick {

SystemMonitor::SystemMonitor(QObject* parent) : ScreenModel(parent) {}

void SystemMonitor::stopWork(StopReason reason) {
    if (reason == StopReason::newScan || !pollTask_) return;
    pollTask_->request_stop();
    setPollTask(nullptr);
}

void SystemMonitor::setPollTask(PollTask task) {
    if (task == pollTask_) return;
    pollTask_ = std::move(task);
    emit pollTaskChanged();
}

}  // namespace tarnwick
