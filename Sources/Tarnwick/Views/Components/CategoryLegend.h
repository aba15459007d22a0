// CategoryLegend: how a folder's bytes divide among the file categories: a
// thin stacked bar with one segment per category that has bytes, and rows for
// the eight largest with dot, name, size and percent.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

#include "TarnwickCore/Scan/FileCategory.h"

class QPainter;
class QRectF;
class QVBoxLayout;

namespace tarnwick {

class CategoryDot;
namespace style {
class Label;
}

// Bytes per category; missing categories count as 0.
using CategoryBreakdown = std::map<FileCategory, std::int64_t>;

// One category with bytes, its count and its share of the total.
struct LegendEntry {
    FileCategory category;
    std::int64_t count;
    double share;  // count / total; 0 when total < 1; not clamped
};

// The categories with a count above 0, largest first; equal counts in
// category-number order.
std::vector<LegendEntry> legendEntries(const CategoryBreakdown& breakdown, std::int64_t total);

// The segments' rectangles in `bar`, in entry order: max(share × width, 1)
// wide with 1 pixel between neighbours, each clipped at the bar's right edge
// (a segment that starts past it is empty).
std::vector<QRectF> legendSegments(const std::vector<LegendEntry>& entries, const QRectF& bar);

// Paints the bar's segments inside a rounded clip (radius 4) around the row
// of segments, never past the bar's edge.
void paintLegendBar(QPainter& painter, const QRectF& bar, const std::vector<LegendEntry>& entries);

// The legend. GUI thread.
class CategoryLegend : public QWidget {
    Q_OBJECT
  public:
    CategoryLegend(CategoryBreakdown breakdown, std::int64_t total, QWidget* parent = nullptr);

    // Replaces the inputs: the rows shown before keep their widgets and take
    // the new texts; rows are added or removed only when their count changes.
    void setBreakdown(CategoryBreakdown breakdown, std::int64_t total);

    const std::vector<LegendEntry>& entries() const { return entries_; }
    // The rows as shown: name, size and percent texts.
    std::vector<QStringList> rowTexts() const;
    // The bar's segment rectangles at the current width.
    std::vector<QRectF> segmentRects() const;

  private:
    class Bar;
    // The widgets of one shown row.
    struct Row {
        QWidget* widget = nullptr;
        CategoryDot* dot = nullptr;
        style::Label* name = nullptr;
        style::Label* size = nullptr;
        style::Label* percent = nullptr;
    };

    void rebuildRows();

    std::vector<LegendEntry> entries_;
    std::vector<Row> rowWidgets_;
    Bar* bar_;
    QVBoxLayout* rows_;
};

}  // namespace tarnwick
