// AppLaunchBridge: where the running model is handed to the D-Bus actions, and
// where a folder that arrives before the main window waits for it; and the
// start-up tasks the main window runs each time it is shown.
#pragma once

#include <QPointer>

#include <optional>
#include <string>

namespace tarnwick {

class AppModel;

// The hand-over point between the main window and the actions. GUI thread only.
class AppLaunchBridge {
  public:
    // The model, set by the main window's start-up tasks; null before.
    static AppModel* model();
    static void setModel(AppModel* model);
    // A folder an action asked to open before a model existed; the last one
    // wins.
    static const std::optional<std::string>& pendingScanPath();
    static void setPendingScanPath(std::optional<std::string> path);
    // Forgets both fields (tests start from a fresh process state).
    static void reset();
};

// The two tasks run each time the main window's content is shown: both hand
// the model to the bridge; the first scans a waiting folder once (the path is
// cleared before the scan starts), the second starts the scheduled snapshots
// (once per model). GUI thread.
void runMainWindowStartupTasks(AppModel& model);

}  // namespace tarnwick
