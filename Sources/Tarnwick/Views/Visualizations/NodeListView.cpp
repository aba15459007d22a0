/*
 * Lists nodes in rows and gives each row a context menu and a file drag. The row's node comes from
 * the `nodeAt_` callback, so the view itself knows only row numbers. Icons arrive later than the
 * first paint: `paintNodeIcon` asks for a missing one, and its arrival repaints the viewport.
 */
#include "Tarnwick/Views/Visualizations/NodeListView.h"

#include <QMenu>
#include <QPainter>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Views/Components/FileDrag.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"

namespace tarnwick {

NodeListView::NodeListView(AppContext& context, const VisualizationParts& parts, NodeAt nodeAt, QWidget* parent)
    : QListView(parent), context_(context), parts_(parts), nodeAt_(std::move(nodeAt)) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row for all of them, so every row has to have the same height.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Without an icon cache `requests_` stays null, which `paintNodeIcon` accepts.
    if (context.icons != nullptr) {
        requests_ = new FileIconRequests(*context.icons, this);
        connect(requests_, &FileIconRequests::iconResolved, viewport(), qOverload<>(&QWidget::update));
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint point) {
        // The point is in viewport coordinates, as `indexAt` and `mapToGlobal` below need it. The
        // menu is released to Qt and deletes itself on closing.
        QMenu* menu = makeMenu(point).release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(point));
    });
}

NodeListView::~NodeListView() = default;

IconCache* NodeListView::icons() const { return context_.icons; }

NodeRef NodeListView::nodeAtPoint(QPoint viewportPoint) const {
    const QModelIndex index = indexAt(viewportPoint);
    return index.isValid() ? nodeAt_(index.row()) : nullptr;
}

std::unique_ptr<QMenu> NodeListView::makeMenu(QPoint viewportPoint) {
    return makeNodeContextMenu(parts_, *context_.fileActions, nodeAtPoint(viewportPoint), false, this);
}

// Replaces the drag of the base class, so the file is taken from the row's node and not from the
// model's mime data.
void NodeListView::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) return;
    const NodeRef node = nodeAt_(index.row());
    if (!node || context_.icons == nullptr) return;
    startFileDrag(this, {nodeURL(*node)}, *context_.icons);
}

void paintNodeIcon(QPainter& painter, const QRectF& box, const FileNode& node, double size, IconCache* icons,
                   FileIconRequests* requests) {
    if (icons == nullptr) return;
    const FileURL url = nodeURL(node);
    paintFileIcon(painter, box, fileIconChoice(url, size, nullptr, *icons), size);
    // Looked up and requested with the same URL and size. While the cache has no icon, each paint
    // asks again.
    if (requests != nullptr && icons->cachedIcon(url, size).isNull()) requests->request(url, size);
}

}  // namespace tarnwick
