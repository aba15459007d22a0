/*
 * Rewrites a menu's entry texts in one batch, so that withMnemonics gets every title together
 * before any entry changes.
 */
#include "Tarnwick/Views/Components/MenuMnemonics.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QStringList>

#include "Tarnwick/Support/Mnemonics.h"

namespace tarnwick {

void giveMnemonics(QMenu& menu) {
    QList<QAction*> entries;
    QStringList titles;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        // Both lists skip separators together, so index i means the same entry in each.
        entries.append(action);
        titles.append(action->text());
    }
    const QStringList texts = withMnemonics(titles);
    for (qsizetype i = 0; i < entries.size(); ++i) entries[i]->setText(texts[i]);
}

}  // namespace tarnwick
