#include "Tarnwick/Views/Shell/AppMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <map>

#include "Tarnwick/Models/AppModel.h"

namespace tarnwick {
namespace {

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

AppMenus::AppMenus(QMenuBar* bar, CommandContext context)
    : QObject(bar), context_(std::move(context)) {
    std::map<CommandMenu, QMenu*> menus;
    std::map<std::pair<CommandMenu, QString>, QMenu*> submenus;
    std::map<std::pair<CommandMenu, QString>, QActionGroup*> groups;
    for (CommandMenu kind : {CommandMenu::file, CommandMenu::edit, CommandMenu::view, CommandMenu::go,
                             CommandMenu::help}) {
        QMenu* menu = bar->addMenu(menuTitle(kind));
        menus[kind] = menu;
        connect(menu, &QMenu::aboutToShow, this, &AppMenus::refresh);
    }
    for (const AppCommand& command : appCommands()) {
        QMenu* menu = menus[command.menu];
        if (!command.submenu.isEmpty()) {
            QMenu*& sub = submenus[{command.menu, command.submenu}];
            if (sub == nullptr) {
                sub = menu->addMenu(command.submenu);
                groups[{command.menu, command.submenu}] = new QActionGroup(sub);
            }
            menu = sub;
        }
        if (command.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(command.title);
        action->setShortcut(command.shortcut);
        if (command.checked) {
            action->setCheckable(true);
            if (!command.submenu.isEmpty()) groups[{command.menu, command.submenu}]->addAction(action);
        }
        if (command.standard != StandardEdit::none) {
            // The standard items act on whichever text field has the focus.
            const char* slot = editSlot(command.standard);
            connect(action, &QAction::triggered, this, [slot] {
                if (QWidget* focused = QApplication::focusWidget()) {
                    QMetaObject::invokeMethod(focused, slot);
                }
            });
        } else if (command.action && context_.model != nullptr) {
            const AppCommand* entry = &command;
            connect(action, &QAction::triggered, this, [this, entry] {
                // A shortcut can fire between a model change and our refresh.
                if (entry->isEnabled(context_)) entry->action(context_);
                refresh();
            });
        }
        entries_.push_back({&command, action});
    }
    if (AppModel* model = context_.model) {
        for (auto signal : {&AppModel::scanStateChanged, &AppModel::scanTargetChanged, &AppModel::focusChanged,
                            &AppModel::navigationStackChanged, &AppModel::selectionChanged,
                            &AppModel::sizeModeChanged, &AppModel::showLabelsChanged}) {
            connect(model, signal, this, &AppMenus::refresh);
        }
    }
    refresh();
}

QAction* AppMenus::action(CommandMenu menu, const QString& title) const {
    for (const Entry& entry : entries_) {
        if (entry.command->menu == menu && entry.command->title == title) return entry.action;
    }
    return nullptr;
}

void AppMenus::refresh() {
    const AppModel* model = context_.model;
    if (model == nullptr) return;
    for (const Entry& entry : entries_) {
        if (!entry.action) continue;
        entry.action->setEnabled(entry.command->isEnabled(context_));
        if (entry.command->checked) entry.action->setChecked(entry.command->checked(*model));
    }
}

}  // namespace tarnwick
