// VisualizationCanvas: the frame every canvas visualization (treemap,
// sunburst, icicle) is built on. It keeps the layout key and rebuilds the
// picture once per changed key (coalesced): laid out, built and rendered on a
// worker where the view offers that, else on the GUI thread; it caches the
// rendered picture in a pixmap at the device pixel ratio, paints hover and
// selection over it, tracks the pointer (published to the model's hover),
// tells single clicks from double clicks, and carries the shared item
// behaviour (`NodeInteraction`). When the scan leaves the complete state it
// lets go of everything that holds the tree.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QPainter;
class QTimer;

namespace tarnwick {

class NodeInteraction;
struct AppContext;

class VisualizationCanvas : public QWidget {
    Q_OBJECT
  public:
    // What lies under a point.
    struct Hit {
        NodeRef node{};             // the item's node; null for an aggregate or nothing
        bool aggregate = false;     // an aggregate item was hit
        std::int64_t itemId = -1;   // the hit item's id, -1 for nothing
        // The folder whose named-files entry was hit (`node` is then null:
        // the entry is no node, and opens nothing); null otherwise. Each
        // member is initialized, so that a hit written without it is unwarned.
        NodeRef namedFilesOf{};
    };

    // A picture laid out off the GUI thread, before the view adopts it.
    class PreparedPicture {
      public:
        virtual ~PreparedPicture() = default;
        // Renders the main layer as `paintPicture` would. Any thread.
        virtual void paint(QPainter& painter, bool showLabels) const = 0;
        // The canvas's size once this picture is adopted, from its size now
        // (the icicle's height follows its rows). Any thread.
        virtual QSizeF canvasSize(QSizeF current) const { return current; }
    };
    // Lays out and builds the picture of revision `revision` on a worker; it
    // holds everything it reads (the focus, a snapshot of the removed set,
    // the model's values) and never touches the view or the model.
    using PictureWork = std::function<std::unique_ptr<PreparedPicture>(std::int64_t revision)>;

    VisualizationCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent = nullptr);
    // The same, with the hover card shown on `cardHost` (an ancestor, such as
    // the viewport of the scroll area the canvas scrolls in) and placed
    // against its size, at the pointer mapped into it.
    VisualizationCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* cardHost,
                        QWidget* parent);
    ~VisualizationCanvas() override;

    const NodeRef& focusNode() const { return focus_; }
    // Shows another folder; the key changes and the picture is rebuilt.
    void setFocusNode(NodeRef focus);

    // The layout key of the current size and model state.
    QString currentKey() const { return layoutKey(size()); }
    // The key text for a size: "<serial>:<focus>|<W>x<H>|..." as the view
    // defines it.
    virtual QString layoutKey(QSizeF size) const = 0;
    // The number of completed rebuilds.
    std::int64_t revision() const { return revision_; }
    // How many times the main picture was rendered into its pixmap.
    int pictureRenders() const { return pictureRenders_; }
    // Runs a scheduled rebuild, or one under way on a worker, now on the
    // GUI thread (tests; the event loop and the worker do it otherwise).
    void flushRebuild();
    // Whether a rebuild is scheduled or under way on a worker.
    bool rebuildPending() const { return rebuildScheduled_ || task_.isRunning(); }

    // The hover state.
    const NodeRef& hovered() const { return hovered_; }
    std::optional<QPointF> hoverPoint() const { return hoverPoint_; }
    bool hoveringAggregate() const { return hoveredAggregateId_ >= 0; }

    NodeInteraction* interaction() const { return interaction_; }
    // The wait for a second click, in milliseconds; the style's double-click
    // interval by default.
    void setDoubleClickInterval(int milliseconds);

    // The main picture as painted now, rendered first when stale.
    const QPixmap& picture();

  protected:
    // Lays the picture out for `size`; false when the size is too small, so
    // that nothing changed. Called on the GUI thread by the coalesced rebuild
    // when `prepareRebuild` offers no work, and by `flushRebuild`.
    virtual bool rebuild(QSizeF size) = 0;
    // The work of a rebuild for `size` that may run on a worker, captured on
    // the GUI thread; none (the default) when this rebuild runs on the GUI
    // thread through `rebuild` (a size too small, a state only the GUI thread
    // may read). Never asked while a highlight filter is enabled: the
    // highlight index answers on the GUI thread only, so such a picture is
    // always made there. The result comes back through `adoptPicture`,
    // rendered.
    virtual PictureWork prepareRebuild(QSizeF) { return {}; }
    // Makes the worker's picture the view's (GUI thread; the revision has
    // moved on and the hover is cleared, as `rebuild` does) by swapping it
    // with the view's own: `prepared` leaves holding the picture it replaces,
    // which the canvas lets go on a worker (a picture of a large tree takes
    // milliseconds to free).
    virtual void adoptPicture(PreparedPicture&) {}
    // Paints the main picture (the cached layer).
    virtual void paintPicture(QPainter& painter) = 0;
    // Paints what goes over it: selection and hover.
    virtual void paintOverlay(QPainter& painter) = 0;
    // The item under `point`.
    virtual Hit hitTest(QPointF point) const = 0;
    // Drops the items and picture (they hold the tree).
    virtual void releasePicture() = 0;

    // What lies under a point, from the laid-out item found there (null:
    // nothing).
    template <class Item>
    static Hit hitOf(const Item* item) {
        if (item == nullptr) return {};
        if (item->namedFiles) return {nullptr, false, item->id, item->node};
        return {item->node, item->isAggregate(), item->id};
    }
    // The first laid-out item showing `node` (identity); null for none or a
    // null `node`. The pointer points into `items`.
    template <class Item>
    static const Item* firstShowing(std::span<const Item> items, const FileNode* node) {
        if (node == nullptr) return nullptr;
        for (const Item& item : items) {
            if (item.node.get() == node && !item.namedFiles) return &item;
        }
        return nullptr;
    }
    // The laid-out named-files entry of `folder`; null for none.
    template <class Item>
    static const Item* namedFilesItem(std::span<const Item> items, const FileNode* folder) {
        if (folder == nullptr) return nullptr;
        for (const Item& item : items) {
            if (item.namedFiles && item.node.get() == folder) return &item;
        }
        return nullptr;
    }
    // Clicks, already told apart.
    virtual void singleClick(QPointF point);
    virtual void doubleClick(QPointF point);
    // Hover changed: the view may show more (the treemap's aggregate card).
    virtual void hoverChanged() {}

    AppContext& context() const { return context_; }
    const VisualizationParts& parts() const { return parts_; }
    // "<serial>:<focus identity>", the key's first field.
    QString focusKeyField() const;
    // A layout key: the focus field, then `fields` in order, then the
    // removed-set change counter, joined by "|".
    QString composeKey(const QStringList& fields) const;
    // The size mode's and the colour mode's raw values, and the ids of the
    // enabled highlight filters joined by "," (empty when none is enabled).
    QString sizeModeField() const;
    QString colorModeField() const;
    QString filtersField() const;
    // Whether an enabled highlight filter matches a node, for a picture
    // built now; empty when no filter is enabled (nothing is highlighted).
    std::function<bool(const NodeRef&)> highlightTest() const;
    // Marks the main picture stale (a labels change, for example).
    void invalidatePicture();
    // For a view that draws labels: from now on a change of the model's
    // labels setting redraws the picture, without a rebuild.
    void followShowLabels();
    // The labels setting the picture is drawn with (kept by
    // `followShowLabels`).
    bool showLabels() const { return showLabels_; }
    // One more completed rebuild; clears the hover.
    std::int64_t nextRevision();
    void clearHover();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Recomputes the key and schedules a rebuild when it changed.
    void refreshKey();
    // Schedules one rebuild on the GUI thread (coalesced).
    void scheduleRebuild();

  private:
    void runRebuild();
    void rebuildNow();
    void startRebuild(PictureWork work);
    void hoverAt(QPointF point);
    void publishHover();
    void scanStateChanged();

    AppContext& context_;
    VisualizationParts parts_;
    NodeRef focus_;
    NodeInteraction* interaction_;
    QString key_;
    bool rebuildScheduled_ = false;
    std::int64_t revision_ = 0;
    QPixmap pixmap_;
    bool pixmapValid_ = false;
    bool showLabels_ = false;
    int pictureRenders_ = 0;

    NodeRef hovered_;
    std::optional<QPointF> hoverPoint_;
    std::int64_t hoveredAggregateId_ = -1;

    QTimer* clickTimer_;
    QPointF pendingClick_;
    bool doubleClicked_ = false;

    BackgroundTask task_{this};
};

}  // namespace tarnwick
