// DonutGauge: a ring gauge: a faint track circle, an arc from 12 o'clock
// clockwise for the fraction, and the caller's widget in the middle. A change
// of fraction animates the arc over 0.4 s, ease-in-out.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;
class QVariantAnimation;

namespace tarnwick {

// Paints the ring into the largest square centred in `rect`: the track in
// `color` at 15 % with flat ends, the arc for `fraction` (clamped to 0-1; 0
// draws none, 1 or more the full ring) at full opacity with round ends. The
// stroke lies inside `rect`.
void paintDonut(QPainter& painter, const QRectF& rect, double fraction, qreal lineWidth, const QColor& color);

// A ring gauge. GUI thread.
class DonutGauge : public QWidget {
    Q_OBJECT
  public:
    // `center` (may be null) is shown in the middle; the gauge owns it.
    DonutGauge(double fraction, qreal lineWidth, const QColor& color, QWidget* center = nullptr,
               QWidget* parent = nullptr);

    // The colour of a volume's used fraction: safe below 0.5, warning from 0.5
    // below 0.7, danger from 0.7 and for NaN.
    static QColor storageColor(double usedFraction);

    double fraction() const { return fraction_; }
    // Animates the arc from the length shown now to `fraction` over 0.4 s.
    void setFraction(double fraction);
    void setColor(const QColor& color);
    // The arc's length drawn now (changes during the animation).
    double shownFraction() const { return shown_; }
    QWidget* center() const { return center_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    double shown_;
    qreal lineWidth_;
    QColor color_;
    QWidget* center_;
    QVariantAnimation* arc_;
};

}  // namespace tarnwick
