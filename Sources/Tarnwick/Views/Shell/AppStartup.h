// AppStartup: the desktop program's start-up and run, shared by tarnwick-app's
// main and the start-up benchmark.
#pragma once

#include <functional>

namespace tarnwick {

class MainWindow;
class SettingsStore;

// Whether the tray item is wanted: "tw.showMenuBarItem", on when absent.
bool showMenuBarItemSetting(const SettingsStore& store);

// What a caller may add to a run.
struct StartupHooks {
    // Called with the main window once it exists (before it is shown).
    std::function<void(MainWindow&)> windowCreated;
};

// Sets up the QApplication (Fusion, names, version, desktop file name, icon
// theme), claims com.tarnwick.app on the session bus with the actions object
// registered first, builds the model and the main window and runs the event
// loop. When another process owns the name it asks that one to come to the
// front and answers 0 at once; without a session bus it runs without the
// actions. A process the bus started for an action shows no window until an
// action opens it. Returns the exit code.
int runTarnwickApp(int& argc, char** argv, const StartupHooks& hooks = {});

}  // namespace tarnwick
