#include "Tarnwick/Views/Components/ShownPageStack.h"

#include <QWidgetItem>

namespace tarnwick {

ShownPageStack::ShownPageStack(QWidget* parent) : QStackedWidget(parent) {
    // The size asked for follows the page shown.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize ShownPageStack::sizeHint() const {
    const QWidget* shown = currentWidget();
    return shown != nullptr ? shown->sizeHint().expandedTo(minimumSizeHint()) : QSize();
}

QSize ShownPageStack::minimumSizeHint() const {
    QWidget* shown = currentWidget();
    // The page's smallest size as a layout takes it (its own minimum size
    // where it has one, else its hint), as the stacked layout asks each page.
    return shown != nullptr ? QWidgetItem(shown).minimumSize() : QSize();
}

}  // namespace tarnwick
