// TintedButton: the prominent bordered button in the small control size: a
// rounded face filled with a tint colour and white text. It can show a busy
// face (a spinner, optionally with a text) while work it started runs.
#pragma once

#include <QColor>
#include <QPushButton>

class QVariantAnimation;

namespace tarnwick {

// A prominent, tinted, small button. The inherited `clicked` signal reports
// presses; a disabled button draws faded and ignores them.
class TintedButton : public QPushButton {
    Q_OBJECT
  public:
    explicit TintedButton(const QString& text, const QColor& tint, QWidget* parent = nullptr);

    QColor tint() const { return tint_; }

    // The busy face: a spinner followed by `busyText` (none: the spinner
    // alone) instead of the text. The button keeps its enabled state; callers
    // disable it themselves when it should not react.
    void setBusy(bool busy, const QString& busyText = {});
    bool isBusy() const { return busy_; }
    // What the face shows now: the busy text while busy, else the text.
    QString faceText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    bool busy_ = false;
    QString busyText_;
    QVariantAnimation* turn_;
};

}  // namespace tarnwick
