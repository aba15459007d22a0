// NodeInteraction: the shared item behaviour of a canvas visualization, one
// helper installed on the canvas (or on the viewport of a scrolled one): the
// hover card of the hovered node, the context menu of the item of the
// interaction, dragging that item's file out, and the keys on the selection.
// The canvas keeps its own hover state and hands it in with `setHover`.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QMenu;
class QWidget;
class QKeyEvent;

namespace tarnwick {

class FileActions;
class NodeTooltip;
struct AppContext;

class NodeInteraction : public QObject {
    Q_OBJECT
  signals:
    // The context menu was opened (the canvas hides its own cards).
    void menuOpened();

  public:
    // Starts a file drag from the surface; the default is `startFileDrag`
    // with the context's icon cache.
    using DragStarter = std::function<void(QWidget* source, const std::vector<FileURL>& urls)>;

    // Installs itself on `surface`, which takes keyboard focus (without a
    // focus frame). The hover card is a child of `cardHost` (the surface when
    // null) and is kept inside the card host's size.
    NodeInteraction(AppContext& context, const VisualizationParts& parts, QWidget* surface, QWidget* cardHost = nullptr);
    ~NodeInteraction() override;

    // The canvas's hover state: the hovered node (null over empty space and
    // over an aggregate), the pointer in the surface's coordinates (absent
    // when it left) and whether an aggregate is under it. Shows, moves or
    // hides the card at once. The point is in the card host's coordinates.
    // While the item's context menu is open the card stays hidden.
    void setHover(const NodeRef& hovered, std::optional<QPointF> point, bool isAggregate);

    // The node the menu and the drag act on: the hovered one; none over an
    // aggregate; otherwise the model's selection.
    NodeRef interactionNode() const;
    // Whether the menu would show the aggregate line.
    bool menuIsAggregate() const { return !hovered_ && aggregate_; }
    // A new menu for the item of the interaction.
    std::unique_ptr<QMenu> makeMenu() const;
    // The context menu opened on the surface while it is shown, else null.
    QMenu* openMenu() const;
    // Handles one key as the canvas would; true when it acted.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    void setDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }

    // The widget the card is shown on.
    QWidget* cardHost() const { return cardHost_; }
    // The card, shown only while a node is hovered; set again when the
    // hovered node changes and when the removed set does.
    NodeTooltip* tooltip() const { return tooltip_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool wouldHandle(int key, Qt::KeyboardModifiers modifiers) const;
    // Sets the card to the hovered node as the removed set and the size mode
    // read it now.
    void fillTooltip();
    void placeTooltip();
    void startDrag();
    void popUpMenu(QPoint globalPoint);

    AppContext& context_;
    VisualizationParts parts_;
    QWidget* surface_;
    QWidget* cardHost_;
    NodeTooltip* tooltip_;
    DragStarter dragStarter_;

    NodeRef hovered_;
    std::optional<QPointF> hoverPoint_;
    bool aggregate_ = false;

    std::optional<QPoint> pressPoint_;
    bool dragged_ = false;
    QPointer<QMenu> menu_;
};

}  // namespace tarnwick
