// UniformLineView: a list of one-line rows of one height, for lists of any
// length (the details of a Trash question of 300,000 items). Its layout is
// arithmetic (row r lies at r times the row height), so showing it, resizing
// it and scrolling it cost the same at ten rows as at a million: nothing is
// measured or placed per row. Each row is one line of text elided in its
// middle, never wrapped.
#pragma once

#include <QAbstractItemView>
#include <QString>

class QFontMetrics;

namespace tarnwick {

// `text` shortened in its middle to fit `width` pixels in `metrics`: its
// start and its end joined by "…", cut only between graphemes (a letter
// keeps all its combining marks, an emoji its joined parts), with as much of
// the start as of the end. `text` itself when it fits. Pure; GUI thread
// (fonts).
QString elidedInMiddle(const QString& text, const QFontMetrics& metrics, int width);

// The rows are the model's first column; every row is as high as one line of
// the view's font. Selection, the keys and the mouse act as in a list.
// GUI thread only.
class UniformLineView final : public QAbstractItemView {
    Q_OBJECT
  public:
    explicit UniformLineView(QWidget* parent = nullptr);

    // The height of every row, in pixels.
    int rowHeight() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

  private:
    int rowCount() const;
    // The row at `y` in the viewport's coordinates; may lie outside the rows.
    int rowAtY(int y) const;
};

}  // namespace tarnwick
