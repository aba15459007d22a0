// Sparkline: the small history chart of the system monitor's cards: one or
// two series drawn as Catmull-Rom curves (centripetal, alpha 0.5) without
// axes, the first optionally filled down to the base line.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <vector>

namespace tarnwick {

// The smooth curve through `points` as cubic segments: centripetal
// Catmull-Rom (alpha 0.5), the end points doubled. Fewer than 2 points give
// an empty path; coincident points never divide by 0.
QPainterPath catmullRomPath(const std::vector<QPointF>& points);

// GUI thread only.
class Sparkline : public QWidget {
    Q_OBJECT
  public:
    struct Series {
        std::vector<double> values;
        QColor color;
        bool filled = false;  // the area under the line at 0.2 opacity
    };

    // `height` pixels high, as wide as the layout makes it.
    explicit Sparkline(int height = 48, QWidget* parent = nullptr);

    // The y range runs from 0 to the larger of `minimumTop` and the largest
    // value of any series.
    void setSeries(std::vector<Series> series, double minimumTop);

    // The top of the y range now, and whether anything is drawn (a series
    // with fewer than 2 values draws nothing).
    double top() const { return top_; }
    bool drawsAnything() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Series> series_;
    double top_ = 1;
    int height_;
};

}  // namespace tarnwick
