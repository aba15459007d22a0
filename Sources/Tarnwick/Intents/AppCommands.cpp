/*
 * Builds one fixed table of menu commands and binds it to a running session as QActions. Each row
 * carries its texts, its shortcuts and small functions that run it or say whether it is enabled or
 * checked, all taking the context or model as an argument, so the table itself holds no session
 * state. AppCommands makes one action per row and keeps pointers into the table. A trigger asks
 * the row again whether it may run, runs it and refreshes every action; model signals and keyboard
 * focus changes lead to the same refresh. The helpers at the end choose the path that file
 * commands work on.
 */
#include "Tarnwick/Intents/AppCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QStringList>

#include <map>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Support/Mnemonics.h"

namespace tarnwick {
namespace {

// Enabling rule for rows that work on the focused folder or on a selection inside it; focusChanged
// refreshes the actions that use it.
bool hasFocus(const AppModel& model) { return model.navigation().focus() != nullptr; }

// "Back" and "Scan Root" need somewhere above the focus to go.
bool isBelowRoot(const AppModel& model) {
    // Compares node identity, not paths. A missing focus or a missing root answers false, so Back
    // and Scan Root stay disabled before a scan has given both.
    const NodeRef root = model.scanRoad().scanRoot();
    return model.navigation().focus() && root && model.navigation().focus().get() != root.get();
}

// A row with only its menu set. It keeps its place in the table so that a menu built in table
// order gets its divider there; mnemonics skip it and AppCommands gives it no action.
AppCommand separator(CommandMenu menu) {
    AppCommand command;
    command.menu = menu;
    return command;
}

// A row's title may mark its mnemonic ("E&xport CSV…"): the title that
// lookups compare drops the mark, the menu text keeps it.
void setTitle(AppCommand& command, const char* title) {
    // For example "Cu&t" gives the title "Cut" and keeps "Cu&t" as menu text, while "Explore"
    // leaves the menu text empty, which giveMnemonics reads as "use the title". Every ampersand is
    // dropped from the title, so a doubled one would not survive as a literal character.
    command.menuText = QString::fromUtf8(title);
    command.title = command.menuText;
    command.title.remove(QLatin1Char('&'));
    if (command.menuText == command.title) command.menuText.clear();
}

// Makes an ordinary row. Leaving `enabled` out means that the row sets no condition on the model;
// conditions on the context go into `available`, which callers set on the returned row.
AppCommand item(CommandId id, CommandMenu menu, const char* title, QKeySequence shortcut,
                std::function<void(const CommandContext&)> action,
                std::function<bool(const AppModel&)> enabled = {}) {
    AppCommand command;
    command.id = id;
    command.menu = menu;
    setTitle(command, title);
    command.shortcut = std::move(shortcut);
    command.action = std::move(action);
    command.enabled = std::move(enabled);
    return command;
}

// Makes an Edit menu row that works through the context's canEdit and edit functions instead of
// the model. With no canEdit set the row is not available, and with no edit set its action does
// nothing.
AppCommand standard(CommandId id, const char* title, QKeySequence::StandardKey key, StandardEdit edit) {
    AppCommand command;
    command.id = id;
    command.menu = CommandMenu::edit;
    setTitle(command, title);
    command.shortcut = QKeySequence(key);
    command.standard = edit;
    // Enabled only when the focused widget can do it.
    command.available = [edit](const CommandContext& x) { return x.canEdit && x.canEdit(edit); };
    command.action = [edit](const CommandContext& x) {
        if (x.edit) x.edit(edit);
    };
    return command;
}

// The context's functions may be empty, and calling an empty std::function throws, so optional
// ones go through here.
void call(const std::function<void()>& action) {
    if (action) action();
}

// The rows that use this as `available` dereference fileActions() without a check of their own, so
// the two must stay together.
bool hasFileActions(const CommandContext& context) { return context.fileActions() != nullptr; }

// The entries of one menu, or of one submenu, with the submenus' own titles.
void giveMnemonics(std::vector<AppCommand>& commands) {
    // Keyed by menu and submenu title; a menu's top-level entries have the empty submenu. Letters
    // need to be distinct only inside one group, since only those entries are open together. The
    // pointers stay good because the vector is not resized in here.
    std::map<std::pair<CommandMenu, QString>, std::vector<AppCommand*>> groups;
    std::map<CommandMenu, QStringList> submenus;
    for (AppCommand& command : commands) {
        if (command.isSeparator()) continue;
        groups[{command.menu, command.submenu}].push_back(&command);
        QStringList& subs = submenus[command.menu];
        // Each submenu is listed once, however many rows name it, so that it takes only one letter
        // from its menu.
        if (!command.submenu.isEmpty() && !subs.contains(command.submenu)) subs << command.submenu;
    }
    for (auto& [key, entries] : groups) {
        QStringList titles;
        for (const AppCommand* command : entries) {
            titles << (command->menuText.isEmpty() ? command->title : command->menuText);
        }
        // A menu's submenus share its letters.
        const QStringList subs = key.second.isEmpty() ? submenus[key.first] : QStringList{};
        // Submenu titles go after the entries, so the first texts returned still match the entries
        // by index. With 5 entries and 1 submenu there are 6 titles, and the loop below writes
        // back only the first 5.
        for (const QString& sub : subs) titles << submenuText(key.first, sub);
        const QStringList texts = withMnemonics(titles);
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i]->menuText = texts[static_cast<int>(i)];
    }
}

// The order of the pushes is the order of the table, and so of AppCommands' entries. Rows of one
// menu stand together with their separators between them.
std::vector<AppCommand> buildCommands() {
    using M = CommandMenu;
    std::vector<AppCommand> c;

    c.push_back(item(CommandId::newScan, M::file, "&New Scan…", QKeySequence(QStringLiteral("Ctrl+O")),
                     [](const CommandContext& x) { x.model()->scanRoad().chooseFolder(); }));
    c.push_back(item(CommandId::scanHome, M::file, "Scan &Home", QKeySequence(QStringLiteral("Ctrl+Shift+H")),
                     [](const CommandContext& x) { x.model()->scanRoad().scan(ScanTarget::home()); }));
    c.push_back(item(CommandId::scanFullComputer, M::file, "Scan &Full Computer", {},
                     [](const CommandContext& x) { x.model()->scanRoad().scan(ScanTarget::fullMac()); }));
    c.push_back(separator(M::file));
    // Needs only a scan target, not a focused node, so a target whose scan has given no tree yet
    // can still be scanned again.
    c.push_back(item(CommandId::rescan, M::file, "&Rescan", QKeySequence(QStringLiteral("Ctrl+R")), [](const CommandContext& x) { x.model()->scanRoad().rescan(); },
        [](const AppModel& m) { return m.scanRoad().scanTarget().has_value(); }));
    c.push_back(separator(M::file));
    c.push_back(item(CommandId::exportCSV, M::file, "&Export CSV…", {}, [](const CommandContext& x) { x.model()->exportCSV(); }, hasFocus));
    c.push_back(item(CommandId::copySummary, M::file, "&Copy Summary", {}, [](const CommandContext& x) { x.model()->copySummary(); }, hasFocus));
    c.push_back(separator(M::file));
    c.push_back(item(CommandId::quit, M::file, "&Quit", QKeySequence(QStringLiteral("Ctrl+Q")),
                     [](const CommandContext& x) { call(x.quit); }));

    c.push_back(standard(CommandId::undo, "&Undo", QKeySequence::Undo, StandardEdit::undo));
    // Qt's standard Redo binding is Ctrl+Y on some desktops, which is Preview's
    // shortcut here; Ctrl+Shift+Z is Redo's on every Linux desktop.
    AppCommand redo = standard(CommandId::redo, "&Redo", QKeySequence::Redo, StandardEdit::redo);
    redo.shortcut = QKeySequence(QStringLiteral("Ctrl+Shift+Z"));
    c.push_back(std::move(redo));
    c.push_back(separator(M::edit));
    c.push_back(standard(CommandId::cut, "Cu&t", QKeySequence::Cut, StandardEdit::cut));
    c.push_back(standard(CommandId::copy, "&Copy", QKeySequence::Copy, StandardEdit::copy));
    c.push_back(standard(CommandId::paste, "&Paste", QKeySequence::Paste, StandardEdit::paste));
    c.push_back(standard(CommandId::selectAll, "Select &All", QKeySequence::SelectAll, StandardEdit::selectAll));
    c.push_back(separator(M::edit));
    c.push_back(item(CommandId::find, M::edit, "&Find…", QKeySequence(QStringLiteral("Ctrl+F")),
                     [](const CommandContext& x) {
                         // Toggles, so the same shortcut that opens the quick search closes it.
                         x.model()->navigation().setShowQuickSearch(!x.model()->navigation().showQuickSearch());
                     }));
    AppCommand settings = item(CommandId::settings, M::edit, "&Settings…", QKeySequence(QStringLiteral("Ctrl+,")),
                               [](const CommandContext& x) { call(x.openSettings); });
    // Without an openSettings function the row is shown but disabled, rather than enabled with
    // nothing to do.
    settings.available = [](const CommandContext& x) { return static_cast<bool>(x.openSettings); };
    c.push_back(std::move(settings));

    // The digits follow the cases' order, so a new case gets the next one.
    int digit = 1;
    for (const auto& info : caseTable<VizMode>()) {
        const VizMode mode = info.value;
        // The temporary string lives until the end of this statement, and setTitle copies its
        // characters into a QString, so no pointer to it is kept. The post-increment gives the
        // first mode Ctrl+1 and the second Ctrl+2.
        c.push_back(item(CommandId::vizMode, M::view, std::string(info.title).c_str(),
                         QKeySequence(QStringLiteral("Ctrl+%1").arg(digit++)),
                         [mode](const CommandContext& x) {
                             // The mode is drawn in the explore tab, so choosing one from another
                             // tab goes there as well.
                             x.model()->navigation().setTab(WorkspaceTab::explore);
                             x.model()->navigation().setVizMode(mode);
                         }));
    }
    c.push_back(separator(M::view));
    for (const SizeModeTexts& texts : sizeModeTextTable()) {
        // The table's texts are literals, so each view's data is terminated.
        const SizeMode mode = texts.mode;
        AppCommand size = item(CommandId::sizeMode, M::view, texts.menuTitle.data(), {}, [mode](const CommandContext& x) {
            x.model()->mirrors().setSizeMode(mode);
        });
        // Besides naming the submenu, this title makes the rows one exclusive group in AppCommands
        // and gives them mnemonic letters of their own.
        size.submenu = QStringLiteral("Size");
        size.checked = [mode](const AppModel& m) { return m.mirrors().sizeMode() == mode; };
        c.push_back(std::move(size));
    }
    AppCommand labels = item(CommandId::drawLabels, M::view, "Draw &Labels", {}, [](const CommandContext& x) {
        x.model()->mirrors().setShowLabels(!x.model()->mirrors().showLabels());
    });
    // Checkable but with no submenu, so it joins no exclusive group and switches on and off by
    // itself.
    labels.checked = [](const AppModel& m) { return m.mirrors().showLabels(); };
    c.push_back(std::move(labels));
    c.push_back(item(CommandId::toggleInspector, M::view, "Toggle &Inspector", QKeySequence(QStringLiteral("Ctrl+Alt+I")),
                     [](const CommandContext& x) {
                         x.model()->navigation().setInspectorVisible(!x.model()->navigation().inspectorVisible());
                     }));
    c.push_back(separator(M::view));
    // Ctrl+1–6 belong to the modes, so the tabs add Alt.
    digit = 1;
    for (const auto& info : caseTable<WorkspaceTab>()) {
        const WorkspaceTab tab = info.value;
        // All these rows share one id, as the mode and size rows do, so a single tab's action has
        // to be looked up by menu and title.
        c.push_back(item(CommandId::tab, M::view, std::string(info.title).c_str(),
                         QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(digit++)),
                         [tab](const CommandContext& x) { x.model()->navigation().setTab(tab); }));
    }

    // Alt+Left and Alt+Up are the keys of Back and Parent Folder in Linux
    // file managers; they answer beside the table's own.
    AppCommand back = item(CommandId::back, M::go, "&Back", QKeySequence(QStringLiteral("Ctrl+[")),
        [](const CommandContext& x) { x.model()->navigation().goBack(); }, isBelowRoot);
    back.alternateShortcut = QKeySequence(QKeySequence::Back);
    c.push_back(std::move(back));
    // Has no enabling rule on the model: the action itself handles a missing selection.
    AppCommand parent = item(CommandId::parentFolder, M::go, "&Parent Folder", QKeySequence(QStringLiteral("Ctrl+Up")),
                     [](const CommandContext& x) {
                         // A copy: focusing emits the selection's change.
                         const NodeRef selected = x.model()->navigation().selection();
                         // With a selected node that has a parent, that parent becomes the focus:
                         // selecting /a/b/c focuses /a/b, whatever the focus was. With no
                         // selection, or a selected root, it does what Back does.
                         if (selected && selected->parent() != nullptr) {
                             x.model()->navigation().setFocus(NodeRef(selected, selected->parent()));
                         } else {
                             x.model()->navigation().goBack();
                         }
                     });
    parent.alternateShortcut = QKeySequence(QStringLiteral("Alt+Up"));
    c.push_back(std::move(parent));
    c.push_back(item(CommandId::scanRoot, M::go, "Scan &Root", {}, [](const CommandContext& x) { x.model()->navigation().goToRoot(); },
        isBelowRoot));
    c.push_back(separator(M::go));
    AppCommand reveal = item(
        CommandId::showInFileManager, M::go, "Show in File &Manager", QKeySequence(QStringLiteral("Ctrl+Shift+R")),
        [](const CommandContext& x) {
            // The target is worked out when the command runs, not when the action was refreshed,
            // and without one nothing happens.
            if (auto target = fileActionTarget(*x.model())) x.fileActions()->revealInFileManager({*target});
        },
        hasFocus);
    reveal.available = hasFileActions;
    c.push_back(std::move(reveal));
    AppCommand preview = item(
        CommandId::preview, M::go, "Pre&view", QKeySequence(QStringLiteral("Ctrl+Y")),
        [](const CommandContext& x) {
            if (auto target = fileActionTarget(*x.model())) x.fileActions()->preview({*target});
        },
        hasFocus);
    preview.available = hasFileActions;
    c.push_back(std::move(preview));
    AppCommand terminal = item(
        CommandId::openInTerminal, M::go, "Open in &Terminal", {},
        [](const CommandContext& x) {
            // The flag says that the path is a folder, which terminalFolder ensures by giving a
            // file's parent instead of the file.
            if (auto folder = terminalFolder(*x.model())) x.fileActions()->openInTerminal(FileURL{*folder, true});
        },
        hasFocus);
    // Disabled when no terminal is installed.
    terminal.available = [](const CommandContext& x) {
        return hasFileActions(x) && x.fileActions()->canOpenTerminal();
    };
    c.push_back(std::move(terminal));

    c.push_back(item(CommandId::about, M::help, "&About Tarnwick", {},
                     [](const CommandContext& x) { call(x.showAbout); }));
    c.push_back(item(CommandId::checkForUpdates, M::help, "Check for &Updates…", {},
                     [](const CommandContext& x) { call(x.checkForUpdates); }));
    // Runs last because a letter can be given out only when all the entries of a menu are known,
    // and because it holds pointers into the vector.
    giveMnemonics(c);
    return c;
}

}  // namespace

// Built on the first call and kept until the program ends. AppCommands stores the addresses of its
// rows, so the table must not be changed or rebuilt afterwards.
const std::vector<AppCommand>& appCommands() {
    static const std::vector<AppCommand> commands = buildCommands();
    return commands;
}

// Makes the actions, connects what can change their state, then sets that state once. Actions and
// groups are children of this object and are deleted with it.
AppCommands::AppCommands(CommandContext context, QObject* parent) : QObject(parent), context_(std::move(context)) {
    std::map<QString, QActionGroup*> groups;
    for (const AppCommand& command : appCommands()) {
        if (command.isSeparator()) {
            // Kept as an entry with a null action, so the entries match the table row for row;
            // lookups and refresh must allow for the null.
            entries_.push_back({&command, nullptr});
            continue;
        }
        auto* action = new QAction(command.menuText, this);
        if (command.alternateShortcut.isEmpty()) {
            action->setShortcut(command.shortcut);
        } else {
            action->setShortcuts({command.shortcut, command.alternateShortcut});
        }
        if (command.checked) {
            action->setCheckable(true);
            // The entries of one submenu are one exclusive choice.
            if (!command.submenu.isEmpty()) {
                // A reference to the map's slot: the first row of a submenu finds null and stores
                // the new group, and later rows find it there. The key is the submenu title alone,
                // so checkable rows in equally named submenus of two menus would share one choice.
                QActionGroup*& group = groups[command.submenu];
                if (group == nullptr) group = new QActionGroup(this);
                group->addAction(action);
            }
        }
        // Actions call the model without testing it, so without a model nothing is connected, and
        // refresh keeps every action disabled.
        if (command.action && context_.model() != nullptr) {
            // Points into the static table, so the lambda may keep it for as long as this object
            // lives.
            const AppCommand* entry = &command;
            connect(action, &QAction::triggered, this, [this, entry] {
                // A shortcut can fire between a change and our refresh.
                if (entry->isEnabled(context_)) entry->action(context_);
                // Qt flips a checkable action by itself when it is triggered. Refreshing even when
                // the row did not run sets the mark back to what the model says.
                refresh();
            });
        }
        entries_.push_back({&command, action});
    }
    if (AppModel* model = context_.model()) {
        // These signals cover what the rows' enabling rules read: the scan target, the focus and
        // the root. A rule that reads other model state needs its signal connected here too, or
        // its action goes stale.
        for (auto signal : {&ScanRoad::scanStateChanged, &ScanRoad::scanTargetChanged}) {
            connect(&model->scanRoad(), signal, this, &AppCommands::refresh);
        }
        for (auto signal : {&NavigationModel::focusChanged, &NavigationModel::navigationStackChanged,
                            &NavigationModel::selectionChanged}) {
            connect(&model->navigation(), signal, this, &AppCommands::refresh);
        }
        // Keeps the check marks right when size or labels change from somewhere other than the
        // menu.
        for (auto signal : {&SettingsMirrors::sizeModeChanged, &SettingsMirrors::showLabelsChanged}) {
            connect(&model->mirrors(), signal, this, &AppCommands::refresh);
        }
    }
    // The editing items follow the keyboard focus.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::focusObjectChanged, this, &AppCommands::refresh);
    }
    // Sets the first state; until here the actions are enabled and unchecked by Qt's defaults.
    refresh();
}

// Answers the first row with this id. For ids shared by several rows, such as vizMode, sizeMode
// and tab, that is only the first of them; use the lookup by title for the others.
QAction* AppCommands::action(CommandId id) const {
    if (id == CommandId::none) return nullptr;
    for (const Entry& entry : entries_) {
        if (entry.command->id == id) return entry.action;
    }
    return nullptr;
}

// Compares the plain title, without the mnemonic mark: "Cut" finds the row, "Cu&t" does not.
QAction* AppCommands::action(CommandMenu menu, const QString& title) const {
    for (const Entry& entry : entries_) {
        if (entry.action != nullptr && entry.command->menu == menu && entry.command->title == title) {
            return entry.action;
        }
    }
    return nullptr;
}

void AppCommands::refresh() {
    const AppModel* model = context_.model();
    for (const Entry& entry : entries_) {
        if (entry.action == nullptr) continue;
        // The model is tested first, so the rows' rules are not asked without one.
        entry.action->setEnabled(model != nullptr && entry.command->isEnabled(context_));
        // setChecked emits toggled but not triggered, so refreshing a mark does not run its
        // command again.
        if (entry.command->checked && model != nullptr) entry.action->setChecked(entry.command->checked(*model));
    }
}

QString menuTitle(CommandMenu menu) {
    switch (menu) {
        case CommandMenu::file: return QStringLiteral("File");
        case CommandMenu::edit: return QStringLiteral("Edit");
        case CommandMenu::view: return QStringLiteral("View");
        case CommandMenu::go: return QStringLiteral("Go");
        case CommandMenu::help: return QStringLiteral("Help");
    }
    // Reached only for a value outside the enumeration; the switch has no default, so compilers
    // can warn when a new menu lacks a title.
    return {};
}

// Marks the first letter, which differs for all five menus: F, E, V, G and H.
QString menuBarText(CommandMenu menu) { return QLatin1Char('&') + menuTitle(menu); }

QString submenuText(CommandMenu menu, const QString& submenu) {
    // The View menu's one submenu; its letter is marked here so that the
    // entries around it take others.
    if (menu == CommandMenu::view && submenu == QStringLiteral("Size")) return QStringLiteral("&Size");
    return submenu;
}

// Passes the environment's current volumes through ingestVolumes again, so that a settings change
// is taken up without waiting for the volumes themselves to change. The Settings window gets this
// as its callback.
void onLowDiskSettingsChanged(AppModel& model) { model.environment().ingestVolumes(model.environment().volumes()); }

std::optional<FileURL> fileActionTarget(const AppModel& model) {
    // The selection wins over the focus: with /a focused and /a/b selected, the target is /a/b.
    const NodeRef& node = model.navigation().selection() ? model.navigation().selection() : model.navigation().focus();
    if (!node) return std::nullopt;
    return FileURL{node->path(), node->isDirectory()};
}

std::optional<std::string> terminalFolder(const AppModel& model) {
    const std::optional<FileURL> target = fileActionTarget(model);
    if (!target) return std::nullopt;
    // A terminal needs a folder to start in: a selected /srv/list.txt gives /srv, while a selected
    // /srv gives /srv itself.
    return target->isDirectory ? target->path : parentPath(target->path);
}

}  // namespace tarnwick
