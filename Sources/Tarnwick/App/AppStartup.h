// AppStartup: the desktop program's start-up and run, shared by tarnwick-app's
// main and the start-up benchmark, and the session of parts one run holds.
#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <optional>

#include <QPointer>
#include <QStringList>

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/MenuBar/MenuBarSummary.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/FileActions.h"

class QCoreApplication;

namespace tarnwick {

class AppLaunchBridge;
class DefaultsChanges;
class FileChanges;
class IconCache;
class LinkIndexBuilds;
class MainWindow;
class PreviewController;
class PreviewWindow;
class SettingsStore;
class SettingsWindow;
class TrayItem;

// The wiring between the parts of a run that do not know each other: every
// coalesced settings change of `defaults` (may be null) reaches the model's
// mirrors (`SettingsMirrors::syncFromDefaults`), delivered on this thread,
// never the store's own callback on the writing thread; and each showing of
// `window` runs the model's `applyAppearance()` then
// `refreshFullDiskAccess()`, queued after the show. The session calls it
// once its window exists, and so do the tests that build the shell as the
// session does. GUI thread; the three outlive the connections' use.
void connectSession(MainWindow& window, AppModel& model, DefaultsChanges* defaults);

// What a caller may add to a run.
struct StartupHooks {
    // Called with the main window once it exists (before it is shown).
    std::function<void(MainWindow&)> windowCreated;
    // Opens the Settings window for the model (the program's: the session's
    // `openSettings`). While it is empty, "Settings…" stays disabled.
    std::function<void(AppModel&)> openSettings;
    // Ends the run (File ▸ Quit, the tray's Quit). Empty:
    // QCoreApplication::quit().
    std::function<void()> quit;
    // Where the main window hands the model to the D-Bus actions; null:
    // nowhere. It must outlive the session.
    AppLaunchBridge* launch = nullptr;
};

// The parts of one run, made once the QApplication exists and the bus name is
// settled: the model over the given services, the context every screen, menu
// and the tray reach, the command table over it, the main window (not shown)
// with those commands, the tray item with the watch on its setting, the one
// Settings window when asked for, and the model's shut-down when the
// application is about to quit (whatever ends the loop: the File menu's Quit,
// the tray's Quit, the last window closed). This is the composition root:
// nothing below it makes a service, a command table or a window of its own.
// GUI thread; `application` must outlive the session.
class AppSession final {
  public:
    // `actionServices`: the seams of the session's file actions; a null
    // presenter is the model's, a null desktop the freedesktop services, and
    // an empty preview the session's Preview window.
    AppSession(QCoreApplication& application, AppModel::Services services, const StartupHooks& hooks = {},
               FileActions::Services actionServices = {});
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    AppModel& model() { return *model_; }
    MainWindow& window() { return *window_; }
    TrayItem& tray() { return *tray_; }
    // The Preview window, shown and hidden with `context().preview`.
    PreviewWindow& previewWindow() { return *previewWindow_; }
    // What the session's screens, menus, tray and actions reach.
    AppContext& context() { return context_; }
    // The command table the menus, the toolbar, the sidebar and the tray add.
    AppCommands& commands() { return *commands_; }

    // Shows the session's one Settings window, made over the context when
    // none is open, and brings it to the front. Returns it.
    SettingsWindow* openSettings();
    // The open Settings window; null when there is none. It is deleted when
    // closed, and with the session.
    SettingsWindow* settingsWindow() const;

  private:
    // Shows the tray item as its setting says; closing the window then keeps
    // the program running only while the item shows.
    void applyTraySetting();

    std::shared_ptr<SettingsStore> settings_;
    // Before the parts that point into it, so that it goes after them.
    AppContext context_;
    std::unique_ptr<FileChanges> fileChanges_;
    std::unique_ptr<IconCache> icons_;
    std::unique_ptr<PreviewController> preview_;
    // The link index builds of the session's trees, which the model hands
    // to its readers and the views; it outlives them.
    std::shared_ptr<LinkIndexBuilds> linkIndexBuilds_;
    std::unique_ptr<PreviewWindow> previewWindow_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<DefaultsChanges> defaultsChanges_;
    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<TrayItem> tray_;
    QPointer<SettingsWindow> settingsWindow_;
};

// The argument that only the installed D-Bus service file's Exec line passes:
// the bus started this process to answer an action.
inline constexpr char kBusActivationArgument[] = "--dbus-activated";

// Whether the bus started this process, judged from the program's
// `arguments` alone. The environment says nothing: every program that a
// bus-activated service starts inherits DBUS_STARTER_BUS_TYPE.
bool startedByBus(const QStringList& arguments);

// What `tarnwick-app FOLDER…` asks to open, from the program's `arguments`
// as raw bytes (the program's own name first, then what the desktop or a
// shell passed).
struct LaunchArguments {
    // The first argument that is a folder (a link to one counts), canonical.
    std::optional<std::string> folder;
    // Every other argument, as given (raw bytes), when none is a folder; the
    // bus-activation argument is never one.
    std::vector<std::string> notFolders;
};
LaunchArguments launchArguments(const std::vector<std::string>& arguments);

// Sets up the QApplication (Fusion, names, version, desktop file name, icon
// theme), claims com.tarnwick.app on the session bus with the actions object
// registered first, builds the session and runs the event loop. A folder
// among the arguments (`launchArguments`) is scanned once the window shows;
// without one, each argument is named on standard error ("tarnwick-app: not a
// folder: PATH"). When another process owns the name it asks that one to come
// to the front, and to scan the folder, and answers 0 at once; when no
// argument was a folder it leaves that one alone and answers 1, as it does
// when that one gives an error. Without a session bus it runs without the
// actions. A process the
// bus started for an action (`startedByBus`) shows no window until an action
// opens it.
// Returns the exit code.
int runTarnwickApp(int& argc, char** argv, const StartupHooks& hooks = {});

}  // namespace tarnwick
