// AppMenus: the menu bar built from the command table's shared actions, and
// the standard editing items' reach into the focused widget.
#pragma once

#include <QObject>

#include "Tarnwick/Intents/AppCommands.h"

class QAction;
class QMenuBar;
class QWidget;

namespace tarnwick {

// Whether `widget` can do the standard editing action now: a text field or
// text editor by its undo history, selection, read-only state and the
// clipboard; a multi-selection list or table selects all. False for null and
// for every other widget.
bool canEditWidget(const QWidget* widget, StandardEdit edit);
// Does the editing action in `widget` when it can.
void editWidget(QWidget* widget, StandardEdit edit);
// Points the standard editing items of `context` at the application's
// focused widget (`canEditWidget`, `editWidget`), as the program's menus act.
void editFocusedWidget(CommandContext& context);

// Opens the first menu of `bar` (F10's action), its window brought forward.
void openFirstMenu(QMenuBar* bar);

// Fills a menu bar with the actions of `commands`, in menu order, and
// re-reads their states whenever a menu is about to show. Every menu and item
// has a mnemonic; F10 opens the first menu, Shift+F10 the focused widget's
// context menu. GUI thread; lives
// as long as the menu bar (its parent); `commands` outlives it.
class AppMenus final : public QObject {
    Q_OBJECT
  public:
    AppMenus(QMenuBar* bar, AppCommands& commands);

    // The action of the entry titled `title` in `menu`; null when none.
    QAction* action(CommandMenu menu, const QString& title) const;
    // Re-reads every enabled state and check mark.
    void refresh();

  private:
    AppCommands& commands_;
};

}  // namespace tarnwick
