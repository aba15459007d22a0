#include "Tarnwick/Views/Components/SegmentedControl.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == current_) return;
        current_ = id;
        emit segmentChosen(id);
    });
}

int SegmentedControl::addSegment(const QString& text, std::string_view symbol, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setFont(style::font(11));
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::TabFocus);
    if (symbol.empty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setAccessibleName(text);
        button->setIconSize(QSize(14, 14));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    const int index = count();
    symbols_.emplace_back(symbol);
    group_->addButton(button, index);
    layout()->addWidget(button);
    if (current_ < 0) {
        current_ = index;
        button->setChecked(true);
    }
    renderIcons();
    return index;
}

int SegmentedControl::count() const { return static_cast<int>(group_->buttons().size()); }

void SegmentedControl::setCurrentIndex(int index) {
    QAbstractButton* button = group_->button(index);
    if (!button) return;
    current_ = index;
    button->setChecked(true);
}

QToolButton* SegmentedControl::segment(int index) const {
    return qobject_cast<QToolButton*>(group_->button(index));
}

void SegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) renderIcons();
}

void SegmentedControl::renderIcons() {
    const QColor ink = style::primary(palette());
    for (int i = 0; i < count(); ++i) {
        if (!symbols_[static_cast<std::size_t>(i)].empty())
            segment(i)->setIcon(Symbols::icon(symbols_[static_cast<std::size_t>(i)], ink));
    }
}

}  // namespace tarnwick
