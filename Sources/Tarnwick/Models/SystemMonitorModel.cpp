#include "Tarnwick/Models/SystemMonitorModel.h"

namespace tarnwick {

SystemMonitor::SystemMonitor(QObject* parent) : QObject(parent) {}

void SystemMonitor::setPollTask(PollTask task) {
    if (task == pollTask_) return;
    pollTask_ = std::move(task);
    emit pollTaskChanged();
}

}  // namespace tarnwick
