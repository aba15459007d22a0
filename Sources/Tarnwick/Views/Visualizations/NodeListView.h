// NodeListView: the list under the bars view and each folder column: rows of
// nodes painted by a delegate, the node context menu of the row under the
// pointer, a row dragged out as its file, and the file icons the rows ask
// for repainted as they arrive. The rows' model says which node a row shows.
#pragma once

#include <QListView>
#include <QRectF>

#include <functional>
#include <memory>

#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QMenu;
class QPainter;

namespace tarnwick {

class FileIconRequests;
class IconCache;
struct AppContext;

class NodeListView : public QListView {
    Q_OBJECT
  public:
    // `nodeAt` names the node of a row (null for none).
    using NodeAt = std::function<NodeRef(int row)>;

    NodeListView(AppContext& context, const VisualizationParts& parts, NodeAt nodeAt, QWidget* parent = nullptr);
    ~NodeListView() override;

    // The node of the row at `viewportPoint`, null over empty space.
    NodeRef nodeAtPoint(QPoint viewportPoint) const;
    // The menu of the row at `viewportPoint` (no item on empty space).
    std::unique_ptr<QMenu> makeMenu(QPoint viewportPoint);

    FileIconRequests* iconRequests() const { return requests_; }
    IconCache* icons() const;

  protected:
    void startDrag(Qt::DropActions supportedActions) override;

  private:
    AppContext& context_;
    VisualizationParts parts_;
    NodeAt nodeAt_;
    FileIconRequests* requests_ = nullptr;
};

// Paints the file icon of `node` at `size`, centred in `box`, and asks for
// the real icon when the cache has none yet (both may be null: no icon).
void paintNodeIcon(QPainter& painter, const QRectF& box, const FileNode& node, double size, IconCache* icons,
                   FileIconRequests* requests);

}  // namespace tarnwick
