// Spinner: the small indeterminate progress indicator (a turning arc), as a
// widget and as a paint helper for faces that draw their own (a busy button).
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;
class QVariantAnimation;

namespace tarnwick {

// Paints the spinner's arc into the square centred in `rect` at `phase`
// (0-1, one full turn), in `color`.
void paintSpinner(QPainter& painter, const QRectF& rect, qreal phase, const QColor& color);

// The spinner's turn for `widget`: an endless animation of the phase from 0
// to 1 once every 0.9 s that repaints `widget` at each step. Not started; the
// widget owns it.
QVariantAnimation* makeSpinnerTurn(QWidget* widget);

// A turning arc, `size` pixels square, in the secondary label colour or a
// fixed colour. It turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // Whether the arc is turning now (shown and not hidden).
    bool isSpinning() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int size_;
    QColor color_;
    QVariantAnimation* turn_;
};

}  // namespace tarnwick
