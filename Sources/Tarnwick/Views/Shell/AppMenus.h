// AppMenus: the menu bar built from the command table, with enabled states
// and check marks that follow the model.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

#include "Tarnwick/Intents/AppCommands.h"

class QAction;
class QMenuBar;

namespace tarnwick {

// Fills a menu bar from `appCommands()` and keeps each action's enabled state
// and check mark in step with the model: on the model's signals (shortcuts
// fire without the menu being shown) and whenever a menu is about to show.
// GUI thread; lives as long as the menu bar (its parent).
class AppMenus final : public QObject {
    Q_OBJECT
  public:
    AppMenus(QMenuBar* bar, CommandContext context);

    // The action of the entry titled `title` in `menu`; null when none.
    QAction* action(CommandMenu menu, const QString& title) const;
    // Re-reads every enabled state and check mark from the model.
    void refresh();

  private:
    struct Entry {
        const AppCommand* command;
        QPointer<QAction> action;
    };
    CommandContext context_;
    std::vector<Entry> entries_;
};

}  // namespace tarnwick
