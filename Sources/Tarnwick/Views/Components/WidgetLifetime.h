// WidgetLifetime: the one way to remove a widget that a signal may still be
// running in (a row whose own click rebuilt its list).
#pragma once

#include <QLayout>
#include <QWidget>

namespace tarnwick {

// Hides `widget`, takes it out of its parent (so that lookups and layouts no
// longer see it) and deletes it once control is back in the event loop,
// never inside a handler that runs in it. Null does nothing. GUI thread.
inline void retireWidget(QWidget* widget) {
    if (widget == nullptr) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Empties `layout`, nested layouts included, retiring every widget in it.
// GUI thread.
inline void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) retireWidget(widget);
        if (QLayout* nested = item->layout()) clearLayout(nested);
        delete item;
    }
}

}  // namespace tarnwick
