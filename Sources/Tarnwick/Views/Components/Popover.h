// Popover: a pop-up panel hanging from a control: a Qt::Popup frame placed
// below (or above) its anchor, closed by a click outside it or by Escape. The
// closing click is not replayed to the widget under the pointer.
#pragma once

#include <QFrame>
#include <QPointer>

namespace tarnwick {

// A pop-up panel with one content widget. GUI thread.
class Popover : public QFrame {
    Q_OBJECT
  public:
    enum class Edge { below, above };

    explicit Popover(QWidget* parent = nullptr);

    // Sets the content (the popover owns it), replacing any earlier one.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Where the popover's top-left corner goes, in global coordinates, for an
    // anchor whose global rectangle is `anchor`: centred on it horizontally
    // and kept inside `screen`; below it, or above when `edge` says so or
    // there is no room below.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen, Edge edge);

    // Shows the popover hanging from `anchor`.
    void showAnchored(QWidget* anchor, Edge edge = Edge::below);

  signals:
    // The popover closed, by any means (outside click, Escape, close()).
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<QWidget> content_;
};

}  // namespace tarnwick
