// AppLaunchBridge: where the running model is handed to the D-Bus actions, and
// where a folder that arrives before the main window waits for it; and the
// start-up tasks the main window runs each time it is shown.
#pragma once

#include <QPointer>

#include <optional>
#include <string>

namespace tarnwick {

class AppModel;

// The hand-over point between the main window and the actions. The entry
// makes one per run and hands it to both. GUI thread only.
class AppLaunchBridge {
  public:
    // The model, set by the main window's start-up tasks; null before (and
    // once the model is gone).
    AppModel* model() const;
    void setModel(AppModel* model);
    // A folder an action asked to open before a model existed; the last one
    // wins.
    const std::optional<std::string>& pendingScanPath() const { return pendingScanPath_; }
    void setPendingScanPath(std::optional<std::string> path) { pendingScanPath_ = std::move(path); }

  private:
    QPointer<AppModel> model_;
    std::optional<std::string> pendingScanPath_;
};

// The two tasks run each time the main window's content is shown: both hand
// the model to `bridge` (when there is one); the first scans its waiting
// folder once (the path is cleared before the scan starts), the second starts
// the scheduled snapshots (once per model). GUI thread.
void runMainWindowStartupTasks(AppModel& model, AppLaunchBridge* bridge = nullptr);

}  // namespace tarnwick
