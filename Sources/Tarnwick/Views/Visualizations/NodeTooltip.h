// NodeTooltip: the hover cards of the canvas visualizations. `NodeTooltip`
// tells what lies under the pointer (icon, name, size in the current size
// mode, path, counts or kind, date), its figures read through the removed set
// as the cells read them; `AggregateCard` the count and total of a
// merged "smaller items" area. Both are child widgets of the canvas that let
// every mouse event through, on the translucent material with a soft shadow.
#pragma once

#include <QFrame>
#include <QPointF>
#include <QSizeF>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Support/Date.h"

class QLabel;

namespace tarnwick {

namespace style {
class Label;
}

// Where a hover card of `card` size goes in a surface of `container` size for
// the pointer at `point`: 16 right of and below the pointer, pushed back to
// stay 8 inside the right and bottom edges, never nearer than 8 to the left
// and top edges (the low bound first, then the high bound, per axis).
QPointF hoverCardOrigin(QPointF point, QSizeF container, QSizeF card);

// The card's translucent rounded background with its hairline border.
class HoverCardFrame : public QFrame {
    Q_OBJECT
  public:
    explicit HoverCardFrame(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The node card: 320 wide, placed for a height of 118.
class NodeTooltip : public HoverCardFrame {
    Q_OBJECT
  public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 118;

    explicit NodeTooltip(QWidget* parent = nullptr);

    // Shows `node` with what it counts for now under `mode` and its files and
    // folders left, both read through `removed` (`remainingSize`,
    // `remainingFileCount`, `remainingDirectoryCount`), as the cells and the
    // Items column read them: a folder that lost items to the Trash reads
    // what is left, a moved node 0. Dates relative to `now`. The set is read
    // in the call only.
    void setNode(const FileNode& node, const RemovedNodes& removed, SizeMode mode, Date now);

    QString nameText() const;
    QString sizeText() const;
    QString pathText() const;
    QString detailText() const;

  private:
    QLabel* icon_;
    style::Label* name_;
    style::Label* size_;
    style::Label* path_;
    style::Label* detail_;
    QString fullPath_;
};

// The card of a merged item: 200 wide, placed for a height of 70.
class AggregateCard : public HoverCardFrame {
    Q_OBJECT
  public:
    static constexpr double kWidth = 200;
    static constexpr double kHeight = 70;

    explicit AggregateCard(QWidget* parent = nullptr);

    void setAggregate(std::int64_t count, std::int64_t bytes);

    QString countText() const;
    QString sizeText() const;

  private:
    style::Label* count_;
    style::Label* size_;
};

}  // namespace tarnwick
