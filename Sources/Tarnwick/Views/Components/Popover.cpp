/*
 * Shows a content widget in a popup window placed next to an anchor. showAnchored sizes the window
 * to its content, asks placement for a position and then shows it, so the content should be set
 * beforehand. However the popover gets hidden, hideEvent reports it through `closed`.
 */
#include "Tarnwick/Views/Components/Popover.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {
constexpr int kGap = 6;
}

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // The press that closes the popover outside it is not replayed to the
    // widget under the pointer: a click on the control that opened it closes
    // it and does not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* box = new QVBoxLayout(this);
    // Leaves the outermost pixel free, where paintEvent draws the outline.
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);
}

void Popover::setContent(QWidget* content) {
    if (content_) delete content_.data();
    content_ = content;
    if (content) layout()->addWidget(content);
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& screen, Edge edge) {
    int x = anchor.left() + (anchor.width() - size.width()) / 2;
    // QRect::right is the last pixel inside, hence the + 1: on a screen from 0 to 999, a popover
    // 300 wide may start at 700 at most. The inner max keeps the bounds in order when the popover
    // is wider than the screen, which pins it to the left edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    const int belowY = anchor.bottom() + 1 + kGap;
    const int aboveY = anchor.top() - kGap - size.height();
    const bool roomBelow = belowY + size.height() <= screen.bottom() + 1;
    const bool roomAbove = aboveY >= screen.top();
    int y = belowY;
    // The other side is used only if the preferred one lacks room and the other has it; when
    // neither fits, the preferred side stays.
    if (edge == Edge::above ? roomAbove || !roomBelow : !roomBelow && roomAbove) y = aboveY;
    return {x, y};
}

void Popover::showAnchored(QWidget* anchor, Edge edge) {
    // Must come before placement, which works from the final size.
    adjustSize();
    QRect screen(QPoint(0, 0), QSize(1 << 20, 1 << 20));
    if (QScreen* s = anchor->screen()) screen = s->availableGeometry();
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    move(placement(global, size(), screen, edge));
    show();
    if (content_) content_->setFocus();
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(QPen(style::quaternary(palette()), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tarnwick
