// AppCommands: the menu commands of the main window as one table: where each
// stands, its title, shortcut, when it is enabled and what it does, all as
// functions of the application model; and `AppCommands`, which makes one
// QAction per command and keeps it current, so that the menus, the toolbar,
// the tray and the screens' context menus add the same actions.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Support/FileURL.h"

class QAction;

namespace tarnwick {

class AppModel;
class FileActions;

// The menus, in menu-bar order.
enum class CommandMenu { file, edit, view, go, help };

// The standard editing items, which act on the focused text field.
enum class StandardEdit { none, undo, redo, cut, copy, paste, selectAll };

// Names a command for those that add its action. The view modes, the tabs
// and the size modes share one name each (`vizMode`, `tab`, `sizeMode`);
// separators have none.
enum class CommandId {
    none,
    newScan,
    scanHome,
    scanFullComputer,
    rescan,
    exportCSV,
    copySummary,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    find,
    settings,
    vizMode,
    sizeMode,
    drawLabels,
    toggleInspector,
    tab,
    back,
    parentFolder,
    scanRoot,
    showInFileManager,
    preview,
    openInTerminal,
    about,
    checkForUpdates,
};

// What a command's action may reach: the application's context and what only
// the menus need besides it. Function members left empty do nothing when
// called; "Settings…" stays disabled without its opener.
struct CommandContext {
    // The session's context (it must outlive the commands): the model the
    // commands act on and the file actions of the Go menu (null there: those
    // commands stay disabled). Null: no model.
    const AppContext* app = nullptr;
    // Whether the focused widget can do a standard editing action, and doing
    // it. Empty: the editing items stay disabled.
    std::function<bool(StandardEdit)> canEdit;
    std::function<void(StandardEdit)> edit;
    std::function<void()> showAbout;
    std::function<void()> checkForUpdates;
    // Opens the Settings window.
    std::function<void()> openSettings;
    std::function<void()> quit;

    // The context's model; null without one.
    AppModel* model() const { return app != nullptr ? app->model : nullptr; }
    // The context's file actions; null without them.
    FileActions* fileActions() const { return app != nullptr ? app->fileActions.get() : nullptr; }
};

// One menu entry. An entry without a title is a separator.
struct AppCommand {
    CommandId id = CommandId::none;
    CommandMenu menu = CommandMenu::file;
    QString title;
    // The title as the menu shows it, with its mnemonic ("&New Scan…"); empty
    // until `AppCommands` gives one (a title its table row marks keeps that
    // letter, the others get the first free one).
    QString menuText;
    QKeySequence shortcut;
    // A second key that does the same (Back's Alt+Left); empty for none.
    QKeySequence alternateShortcut;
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
        return (!available || available(context)) && (context.model() == nullptr || isEnabled(*context.model()));
    }
};

// Every entry in menu order (grouped by menu, then in order within it).
const std::vector<AppCommand>& appCommands();

// One QAction per entry of `appCommands()`, with its title, shortcut and
// check mark, enabled as the entry's rules say in the model's current state,
// and triggering the entry's action (only while it is enabled). The states
// follow the model's signals and the keyboard focus, so a shortcut never
// fires a disabled command; `refresh` re-reads them (menus call it before
// they show). GUI thread; the actions live as long as this object.
class AppCommands final : public QObject {
    Q_OBJECT
  public:
    explicit AppCommands(CommandContext context, QObject* parent = nullptr);

    // The action of the command; for a shared name (`vizMode`, `tab`,
    // `sizeMode`) the first of them. Null for `none`.
    QAction* action(CommandId id) const;
    // The action of the entry titled `title` in `menu`; null when none.
    QAction* action(CommandMenu menu, const QString& title) const;
    // Every entry in table order with its action (null for separators).
    struct Entry {
        const AppCommand* command = nullptr;
        QAction* action = nullptr;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    const CommandContext& context() const { return context_; }

    // Re-reads every enabled state and check mark.
    void refresh();

  private:
    CommandContext context_;
    std::vector<Entry> entries_;
};

// The title of a menu ("File", "Edit", "View", "Go", "Help").
QString menuTitle(CommandMenu menu);
// The same as the menu bar shows it, with its mnemonic ("&File").
QString menuBarText(CommandMenu menu);
// The title of a submenu of `menu` as that menu shows it ("&Size").
QString submenuText(CommandMenu menu, const QString& submenu);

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
