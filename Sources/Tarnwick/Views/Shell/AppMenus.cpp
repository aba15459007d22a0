/*
 * Decides which standard editing actions a widget can perform, performs them, and fills a menu bar
 * from the command table. Edits run through canEditWidget first, so the state a menu shows and the
 * effect of choosing the item follow the same rules. AppMenus adds the table's shared actions to
 * menus and submenus, and has the table refresh their states as a menu opens. It also installs the
 * F10 and Shift+F10 shortcuts for the whole application.
 */
#include "Tarnwick/Views/Shell/AppMenus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <map>

namespace tarnwick {
namespace {

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard can have no data object at all, which counts as no text.
    return data != nullptr && data->hasText();
}

// The state of a text document's editor, for QTextEdit and QPlainTextEdit.
template <typename Editor>
bool canEditText(const Editor* editor, StandardEdit edit) {
    // Copy and select all stay possible in a read-only editor; the cases that change the document
    // also need it to be writable.
    const bool hasSelection = editor->textCursor().hasSelection();
    switch (edit) {
        case StandardEdit::undo: return !editor->isReadOnly() && editor->document()->isUndoAvailable();
        case StandardEdit::redo: return !editor->isReadOnly() && editor->document()->isRedoAvailable();
        case StandardEdit::cut: return !editor->isReadOnly() && hasSelection;
        case StandardEdit::copy: return hasSelection;
        case StandardEdit::paste: return !editor->isReadOnly() && editor->canPaste();
        case StandardEdit::selectAll: return !editor->document()->isEmpty();
        case StandardEdit::none: break;
    }
    return false;
}

// The text widgets share these slot names and item views have selectAll too, so one name serves
// whichever widget has the focus. Null stands for no action.
const char* editSlot(StandardEdit edit) {
    switch (edit) {
        case StandardEdit::undo: return "undo";
        case StandardEdit::redo: return "redo";
        case StandardEdit::cut: return "cut";
        case StandardEdit::copy: return "copy";
        case StandardEdit::paste: return "paste";
        case StandardEdit::selectAll: return "selectAll";
        case StandardEdit::none: break;
    }
    return nullptr;
}

}  // namespace

bool canEditWidget(const QWidget* widget, StandardEdit edit) {
    // A disabled widget refuses everything, even copying text that is selected in it.
    if (widget == nullptr || !widget->isEnabled()) return false;
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        // A password field gives nothing away.
        const bool revealing = field->echoMode() == QLineEdit::Normal;
        switch (edit) {
            case StandardEdit::undo: return !field->isReadOnly() && field->isUndoAvailable();
            case StandardEdit::redo: return !field->isReadOnly() && field->isRedoAvailable();
            // Cut and copy would put hidden text on the clipboard, so they need the normal echo
            // mode. Undo, redo, paste and select all reveal nothing and work in a password field
            // too.
            case StandardEdit::cut: return revealing && !field->isReadOnly() && field->hasSelectedText();
            case StandardEdit::copy: return revealing && field->hasSelectedText();
            case StandardEdit::paste: return !field->isReadOnly() && clipboardHasText();
            case StandardEdit::selectAll: return !field->text().isEmpty();
            case StandardEdit::none: break;
        }
        return false;
    }
    // QPlainTextEdit and QTextEdit do not derive from one another, so each needs its own cast
    // before sharing the template.
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget)) return canEditText(editor, edit);
    if (const auto* editor = qobject_cast<const QTextEdit*>(widget)) return canEditText(editor, edit);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        const auto mode = view->selectionMode();
        // Select all needs at least one top-level row and a mode that lets several items be
        // selected; a single-selection list answers false.
        return edit == StandardEdit::selectAll && view->model() != nullptr && view->model()->rowCount() > 0 &&
               (mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection);
    }
    return false;
}

void editWidget(QWidget* widget, StandardEdit edit) {
    // Checks again at the moment of the edit, since focus, selection or clipboard may have changed
    // after the menu item was enabled. This also turns away a null widget before the call below.
    if (!canEditWidget(widget, edit)) return;
    if (const char* slot = editSlot(edit)) QMetaObject::invokeMethod(widget, slot);
}

void editFocusedWidget(CommandContext& context) {
    // The focused widget is looked up on each call rather than captured, so the same context
    // follows the focus as it moves.
    context.canEdit = [](StandardEdit edit) { return canEditWidget(QApplication::focusWidget(), edit); };
    context.edit = [](StandardEdit edit) { editWidget(QApplication::focusWidget(), edit); };
}

AppMenus::AppMenus(QMenuBar* bar, AppCommands& commands) : QObject(bar), commands_(commands) {
    std::map<CommandMenu, QMenu*> menus;
    // Keyed by menu and title together, so submenus with the same title under two menus stay
    // separate.
    std::map<std::pair<CommandMenu, QString>, QMenu*> submenus;
    for (CommandMenu kind : {CommandMenu::file, CommandMenu::edit, CommandMenu::view, CommandMenu::go,
                             CommandMenu::help}) {
        QMenu* menu = bar->addMenu(menuBarText(kind));
        menus[kind] = menu;
        // States are read again just before the menu appears, so they need not be tracked while it
        // is closed.
        connect(menu, &QMenu::aboutToShow, this, &AppMenus::refresh);
    }
    for (const AppCommands::Entry& entry : commands_.entries()) {
        const AppCommand& command = *entry.command;
        // The menu has to be one of the kinds listed above: for any other, operator[] would insert
        // a null pointer that is then used.
        QMenu* menu = menus[command.menu];
        if (!command.submenu.isEmpty()) {
            // A reference into the map, so the first entry naming a submenu creates it at that
            // place and later ones join it. Entries A (in X), B, C (in X) give the menu X, B, with
            // A and C inside X.
            QMenu*& sub = submenus[{command.menu, command.submenu}];
            if (sub == nullptr) sub = menu->addMenu(submenuText(command.menu, command.submenu));
            menu = sub;
        }
        // An entry without an action marks a separator, placed in the submenu when the entry names
        // one.
        if (entry.action == nullptr) {
            menu->addSeparator();
        } else {
            menu->addAction(entry.action);
        }
    }
    // F10 opens the first menu, as in Linux desktop applications; from another
    // of the application's windows it brings this one forward first. Shift+F10
    // stays the context menu's key.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar, nullptr, nullptr, Qt::ApplicationShortcut);
    connect(f10, &QShortcut::activated, this, [bar] { openFirstMenu(bar); });
    // Shift+F10 is the keyboard's context-menu key on Linux desktops, as the
    // Menu key is: the focused widget gets a keyboard context-menu request.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), bar, nullptr, nullptr,
                                   Qt::ApplicationShortcut);
    connect(shiftF10, &QShortcut::activated, this, [] {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) return;
        // A keyboard request has no pointer position, so the menu is asked for at the widget's
        // centre, in both local and screen coordinates.
        const QPoint at = focused->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
        QCoreApplication::sendEvent(focused, &request);
    });
}

void openFirstMenu(QMenuBar* bar) {
    QWidget* window = bar->window();
    // A hidden window is left hidden, and a bar without menus has no first action to take.
    if (!window->isVisible() || bar->actions().isEmpty()) return;
    if (!window->isActiveWindow()) {
        window->raise();
        window->activateWindow();
    }
    bar->setActiveAction(bar->actions().first());
}

QAction* AppMenus::action(CommandMenu menu, const QString& title) const { return commands_.action(menu, title); }

void AppMenus::refresh() { commands_.refresh(); }

}  // namespace tarnwick
