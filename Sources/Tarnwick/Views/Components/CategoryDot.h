// CategoryDot: a circle in a file category's display colour, as a widget and
// as a paint helper for rows.
#pragma once

#include <QWidget>

#include "TarnwickCore/Scan/FileCategory.h"

class QPainter;
class QRectF;

namespace tarnwick {

// Paints a dot of `diameter` in `category`'s colour centred in `rect`.
void paintCategoryDot(QPainter& painter, const QRectF& rect, FileCategory category, qreal diameter);

// A category dot in a `size` × `size` frame.
class CategoryDot : public QWidget {
    Q_OBJECT
  public:
    explicit CategoryDot(FileCategory category, int size = 8, QWidget* parent = nullptr);

    FileCategory category() const { return category_; }
    void setCategory(FileCategory category);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    FileCategory category_;
};

}  // namespace tarnwick
