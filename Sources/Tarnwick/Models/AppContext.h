// AppContext: everything a screen, a menu, the tray or the D-Bus actions may
// reach of the running application: the application model and the services
// the composition root made for this session. One context is built when the
// application starts (tests build one of fakes) and handed to whatever needs
// it; nothing reaches these objects through a process-wide instance.
#pragma once

#include <memory>

namespace tarnwick {

class AppCommands;
class AppModel;
class Clock;
class DefaultsChanges;
class DesktopServices;
class FileActions;
class FileChanges;
class IconCache;
class Notifier;
class Presenter;
class PreviewController;
class SettingsStore;
class UpdaterService;

// Every member is set by the composition root and outlives every user of the
// context; a test leaves unset what the code under test does not use. GUI
// thread only.
struct AppContext {
    // The application model.
    AppModel* model = nullptr;
    // Reveal, open, Preview, copy path, terminal, Trash and emptying.
    std::shared_ptr<FileActions> fileActions;
    // File icons, drawn once per icon and size.
    IconCache* icons = nullptr;
    // The Preview window's state.
    PreviewController* preview = nullptr;
    // The "Tarnwick changed files" signal.
    FileChanges* fileChanges = nullptr;
    // Time and timers (the model's clock).
    std::shared_ptr<Clock> clock;
    // Dialogs, confirmations and panels.
    std::shared_ptr<Presenter> presenter;
    // The file manager, opener and terminal.
    std::shared_ptr<DesktopServices> desktop;
    // Local notifications.
    std::shared_ptr<Notifier> notifier;
    // The application's one settings store.
    std::shared_ptr<SettingsStore> settingsStore;
    // The coalesced settings-changed signal on the GUI thread; may be null.
    DefaultsChanges* defaultsChanges = nullptr;
    // The update service; may be null.
    std::shared_ptr<UpdaterService> updater;
    // The command table's shared actions (`action(CommandId)`), which the
    // menus, the toolbar, the sidebar, the tray and context menus add. The
    // composition root makes them over this context; required by the shell
    // (main window, toolbar, sidebar), may be null for a lone screen.
    AppCommands* commands = nullptr;

    AppModel& app() const { return *model; }
};

}  // namespace tarnwick
