/*
 * Builds a vertical stack of symbol, title, optional subtitle and actions once, in the
 * constructor. Whether there is a subtitle line is settled there: `subtitle_` stays null without
 * one, and the later getter and setter check it. The title and subtitle labels are themselves the
 * storage for their texts.
 */
#include "Tarnwick/Views/Components/EmptyStateView.h"

#include <QVBoxLayout>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"

namespace tarnwick {

EmptyStateView::EmptyStateView(std::string_view symbol, const QString& title,
                               std::optional<QString> subtitle, std::vector<QWidget*> actions,
                               QWidget* parent)
    : QWidget(parent), title_(new style::Label(title, style::font(14, QFont::Medium), style::Tone::primary)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(10);
    stack->addWidget(new SymbolView(symbol, 36, style::Tone::tertiary), 0, Qt::AlignHCenter);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    // The full width, centred by the label itself: a wrapping label laid out
    // at its own narrow size hint would wrap early and be cut off.
    stack->addWidget(title_);
    if (subtitle) {
        subtitle_ = new style::Label(*subtitle, style::font(12), style::Tone::secondary);
        subtitle_->setAlignment(Qt::AlignCenter);
        subtitle_->setWordWrap(true);
        stack->addWidget(subtitle_);
    }
    // Null entries are skipped. Adding a widget to the layout makes it a child of this view, which
    // then deletes it.
    for (QWidget* action : actions) {
        if (action) stack->addWidget(action, 0, Qt::AlignHCenter);
    }
}

QString EmptyStateView::title() const { return title_->text(); }

std::optional<QString> EmptyStateView::subtitle() const {
    if (!subtitle_) return std::nullopt;
    return subtitle_->text();
}

void EmptyStateView::setTitle(const QString& title) { title_->setText(title); }

// Without a subtitle line the text is dropped, since none is created here.
void EmptyStateView::setSubtitle(const QString& subtitle) {
    if (subtitle_) subtitle_->setText(subtitle);
}

}  // namespace tarnwick
