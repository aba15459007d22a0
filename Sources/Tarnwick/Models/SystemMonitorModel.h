// SystemMonitor: the Monitor screen's model. For now only what the application
// model needs of it: the handle of its polling work, which shut-down cancels.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"

#include <memory>
#include <stop_token>

namespace tarnwick {

// GUI thread only.
class SystemMonitor final : public ScreenModel {
    Q_OBJECT
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::monitor;

    // The handle of the polling work: a stop request ends the sampling.
    using PollTask = std::shared_ptr<std::stop_source>;

    // Empty readings and no polling.
    explicit SystemMonitor(QObject* parent = nullptr);

    const PollTask& pollTask() const { return pollTask_; }
    // Emits `pollTaskChanged` only when the handle's identity changes.
    void setPollTask(PollTask task);

    // The user and shut-down end the polling; a new scan leaves it running.
    void stopWork(StopReason reason) override;

  signals:
    void pollTaskChanged();

  private:
    PollTask pollTask_;
};

}  // namespace tarnwick
