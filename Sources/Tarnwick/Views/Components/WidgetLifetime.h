// WidgetLifetime: the one way to remove a widget that a signal may still be
// running in (a row whose own click rebuilt its list).
#pragma once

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

}  // namespace tarnwick
