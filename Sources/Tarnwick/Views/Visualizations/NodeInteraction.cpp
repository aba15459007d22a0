/*
 * Turns the events of a canvas widget into a hover card, a context menu, a file drag and actions
 * on the selected node, working from outside through an event filter. The canvas reports its hover
 * by `setHover`; the stored node, point and aggregate flag steer the card and, through
 * `interactionNode`, also the menu and the drag. The keys act on the navigation's selection
 * instead, whatever is hovered. Press, move and release share `pressPoint_` and `dragged_`, which
 * tell a click from a drag. Where the filter returns true the canvas does not get the event.
 */
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/FileDrag.h"
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"

namespace tarnwick {

NodeInteraction::NodeInteraction(AppContext& context, const VisualizationParts& parts, QWidget* surface,
                                 QWidget* cardHost)
    : QObject(surface),
      context_(context),
      parts_(parts),
      surface_(surface),
      cardHost_(cardHost != nullptr ? cardHost : surface) {
    // Key events reach only the widget with focus, so without this policy the filter would see no
    // keys.
    surface_->setFocusPolicy(Qt::StrongFocus);
    surface_->setAttribute(Qt::WA_MacShowFocusRect, false);
    surface_->installEventFilter(this);
    if (cardHost_ != surface_) cardHost_->installEventFilter(this);
    tooltip_ = new NodeTooltip(cardHost_);
    // A child that is not hidden explicitly would appear together with its host, before any node
    // is hovered.
    tooltip_->hide();
    // A move or an emptying while the card shows changes what its node
    // counts for: the card reads it again at once, not at the next hover.
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, this, [this] {
        if (hovered_ && !tooltip_->isHidden()) fillTooltip();
    });
    IconCache* icons = context.icons;
    // Captures the cache pointer alone; without a cache the default starter does nothing.
    dragStarter_ = [icons](QWidget* source, const std::vector<FileURL>& urls) {
        if (icons != nullptr) startFileDrag(source, urls, *icons);
    };
}

NodeInteraction::~NodeInteraction() = default;

void NodeInteraction::setHover(const NodeRef& hovered, std::optional<QPointF> point, bool isAggregate) {
    // Compared before `hovered_` is overwritten, and by identity: two nodes that look alike still
    // count as a change.
    const bool nodeChanged = hovered.get() != hovered_.get();
    hovered_ = hovered;
    hoverPoint_ = point;
    aggregate_ = isAggregate;
    // The card would sit under the menu, its text cut by it.
    if (!hovered_ || !hoverPoint_ || openMenu() != nullptr) {
        tooltip_->hide();
        return;
    }
    // Moving within one node only moves the card. A hidden card is filled again even for the same
    // node, since changes to the removed set are not written to it while it is hidden.
    if (nodeChanged || tooltip_->isHidden()) fillTooltip();
    placeTooltip();
    tooltip_->show();
    tooltip_->raise();
}

// Needs a non-null `hovered_`, which it dereferences; both callers test it first. The context's
// clock goes before the one of the parts.
void NodeInteraction::fillTooltip() {
    const Date now = context_.clock ? context_.clock->now() : parts_.clock->now();
    tooltip_->setNode(*hovered_, parts_.cleanup.removedNodes(), parts_.mirrors.sizeMode(), now);
}

void NodeInteraction::placeTooltip() {
    if (!hoverPoint_) return;
    // Placed by the nominal card size, not the current one, so the spot does not depend on how
    // tall the present text makes the card.
    const QPointF origin = hoverCardOrigin(*hoverPoint_, QSizeF(cardHost_->size()),
                                           QSizeF(NodeTooltip::kWidth, NodeTooltip::kHeight));
    tooltip_->move(origin.toPoint());
}

NodeRef NodeInteraction::interactionNode() const {
    if (hovered_) return hovered_;
    if (aggregate_) return nullptr;
    return parts_.navigation.selection();
}

std::unique_ptr<QMenu> NodeInteraction::makeMenu() const {
    return makeNodeContextMenu(parts_, *context_.fileActions, interactionNode(), menuIsAggregate(), surface_);
}

// `menu_` turns null by itself once the menu is deleted; the visibility test covers a menu that is
// closed but not yet deleted.
QMenu* NodeInteraction::openMenu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }

void NodeInteraction::popUpMenu(QPoint globalPoint) {
    // Ownership leaves the unique pointer here: from now on the menu deletes itself when it
    // closes. `popup` returns at once, so the menu outlives this call.
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    tooltip_->hide();
    emit menuOpened();
    menu->popup(globalPoint);
}

bool NodeInteraction::wouldHandle(int key, Qt::KeyboardModifiers modifiers) const {
    // Enter on the number pad carries the keypad modifier and should still count as a plain key;
    // Shift or Ctrl with the same key is refused.
    const Qt::KeyboardModifiers relevant = modifiers & ~Qt::KeypadModifier;
    if (relevant != Qt::NoModifier) return false;
    const NodeRef& selection = parts_.navigation.selection();
    if (!selection) return false;
    switch (key) {
        case Qt::Key_Space:
        case Qt::Key_Backspace:
        case Qt::Key_Delete: return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: return selection->isDirectory();
        default: return false;
    }
}

bool NodeInteraction::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!wouldHandle(key, modifiers)) return false;
    // A copy, not a reference, so that the node stays the same one if the action below changes the
    // selection.
    const NodeRef selection = parts_.navigation.selection();
    switch (key) {
        case Qt::Key_Space: context_.fileActions->preview({nodeURL(*selection)}); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: parts_.navigation.drill(selection); break;
        // Only Backspace and Delete get here, as `wouldHandle` has turned away the other keys.
        default: parts_.cleanup.enqueue(selection); break;
    }
    return true;
}

void NodeInteraction::startDrag() {
    const NodeRef node = interactionNode();
    if (!node) return;
    dragStarter_(surface_, {nodeURL(*node)});
}

bool NodeInteraction::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cardHost_ && cardHost_ != surface_) {
        // The room for the card has changed, so it is fitted again around the last hover point.
        if (event->type() == QEvent::Resize) placeTooltip();
        return false;
    }
    if (watched != surface_) return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Our keys win over a window shortcut only when they will act.
            auto* key = static_cast<QKeyEvent*>(event);
            if (wouldHandle(key->key(), key->modifiers())) {
                // Accepting the override makes Qt deliver the key as a KeyPress, where `handleKey`
                // then acts on it.
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (handleKey(key->key(), key->modifiers())) return true;
            return false;
        }
        case QEvent::ContextMenu: {
            popUpMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) pressPoint_ = mouse->position().toPoint();
            dragged_ = false;
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: with a start distance of 10, a move by 6 and 4
            // starts the drag, one by 6 and 3 does not yet.
            if (pressPoint_ && !dragged_ && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - *pressPoint_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Set before the drag starts, so that further moves of the same press do not start
                // another.
                dragged_ = true;
                startDrag();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            pressPoint_.reset();
            if (dragged_) {
                // The press became a drag: the release is no click.
                dragged_ = false;
                return true;
            }
            return false;
        }
        case QEvent::Resize: placeTooltip(); return false;
        default: return false;
    }
}

}  // namespace tarnwick
