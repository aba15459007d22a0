// MiniBar: the small horizontal proportion bar that rows put under or beside a
// name (a share of a parent, the used part of a volume): a coloured capsule
// over a faint capsule track. A paint helper draws it in item delegates; the
// widget draws through the same helper.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;
class QPalette;

namespace tarnwick {

// The fill's width in a track `width` wide for `fraction`: width × f with f
// clamped to 0-1 (NaN counts as 0), at least 2 but never more than the track,
// so a track narrower than 2 is filled exactly.
qreal miniBarFillWidth(qreal width, double fraction);

// The fill's rectangle inside `track`: left-aligned, as high as the track.
QRectF miniBarFillRect(const QRectF& track, double fraction);

// The capsules of a mini bar as last painted, kept by a row that repaints
// the same bar (the outlines are made again only for another track or
// fraction).
struct MiniBarShapes {
    QRectF track;
    double fraction = 0;
    QPainterPath trackPath;
    QPainterPath fillPath;
    bool made = false;
};

// Paints a mini bar into `track`: the track capsule in the palette's primary
// label colour at 8 %, then the fill capsule in `color`. Antialiased; the
// painter's state is restored. With `kept`, its outlines are used when they
// are for this track and fraction, and kept otherwise (the same pixels).
void paintMiniBar(QPainter& painter, const QRectF& track, double fraction, const QColor& color,
                  const QPalette& palette, MiniBarShapes* kept = nullptr);

// A mini bar as a widget: the full width its layout offers and exactly
// `barHeight` high (4 in folder and volume rows, 6 in the bars view).
class MiniBar : public QWidget {
    Q_OBJECT
  public:
    MiniBar(double fraction, const QColor& color, qreal barHeight = 4, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    QColor color() const { return color_; }
    qreal barHeight() const { return barHeight_; }
    // Each setter repaints only on a change.
    void setFraction(double fraction);
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    QColor color_;
    qreal barHeight_;
};

}  // namespace tarnwick
