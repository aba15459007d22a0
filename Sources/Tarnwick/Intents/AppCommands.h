// AppCommands: the menu commands of the main window as one table: where each
// stands, its title, shortcut, when it is enabled and what it does, all as
// functions of the application model. The views build the menus from it.
#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Support/FileURL.h"

namespace tarnwick {

class AppModel;
class FileActions;

// The menus, in menu-bar order.
enum class CommandMenu { file, edit, view, go, help };

// The standard editing items, which act on the focused text field.
enum class StandardEdit { none, undo, redo, cut, copy, paste, selectAll };

// What a command's action may reach besides the model. Function members left
// empty do nothing when called; "Settings…" stays disabled without its opener.
struct CommandContext {
    AppModel* model = nullptr;
    // The file actions of the Go menu. Null: `FileActions::shared()`.
    FileActions* fileActions = nullptr;
    std::function<void()> showAbout;
    std::function<void()> checkForUpdates;
    // Opens the Settings window.
    std::function<void()> openSettings;
    std::function<void()> quit;
};

// One menu entry. An entry without a title is a separator.
struct AppCommand {
    CommandMenu menu = CommandMenu::file;
    QString title;
    QKeySequence shortcut;
    // The submenu the entry sits in ("Size"); empty for the menu itself.
    QString submenu;
    StandardEdit standard = StandardEdit::none;
    // Null: always enabled.
    std::function<bool(const AppModel&)> enabled;
    // Null: the action needs nothing beyond the model; otherwise whether the
    // context holds what it needs (an entry without it stays disabled, so
    // that no item silently does nothing).
    std::function<bool(const CommandContext&)> available;
    // Null: not checkable; otherwise whether the entry shows a check mark.
    std::function<bool(const AppModel&)> checked;
    // Null for separators and the standard editing items.
    std::function<void(const CommandContext&)> action;

    bool isSeparator() const { return title.isEmpty(); }
    // Whether the entry is enabled in the model's current state.
    bool isEnabled(const AppModel& model) const { return !enabled || enabled(model); }
    // Whether the entry is enabled with this context: it holds what the action
    // needs, and the model (when there is one) allows it.
    bool isEnabled(const CommandContext& context) const {
        return (!available || available(context)) && (context.model == nullptr || isEnabled(*context.model));
    }
};

// Every entry in menu order (grouped by menu, then in order within it).
const std::vector<AppCommand>& appCommands();

// The title of a menu ("File", "Edit", "View", "Go", "Help").
QString menuTitle(CommandMenu menu);

// The Settings window's action after the low-disk switch or threshold
// changed: hands the model's current volumes to its alerts with the stored
// switch and threshold, read now.
void onLowDiskSettingsChanged(AppModel& model);

// The target of the Go menu's file actions: the selection, else the focus, as
// a URL flagged as a folder when the node is one; none without either.
std::optional<FileURL> fileActionTarget(const AppModel& model);

// The folder "Open in Terminal" opens for the target: a folder itself, a file
// its parent folder.
std::optional<std::string> terminalFolder(const AppModel& model);

}  // namespace tarnwick
