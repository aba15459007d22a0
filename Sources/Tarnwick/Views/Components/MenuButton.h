// MenuButton: a borderless tool button that opens its menu when pressed and
// shows only its symbol or text, without the style's menu arrow.
#pragma once

#include <QToolButton>

class QMenu;

namespace tarnwick {

// A tool button in the style's own look (raised on hover, sunken while
// pressed or while its menu is open) whose menu opens on a press. The arrow
// that styles add for a menu is left out, without a style sheet, so the
// button keeps the style's colours in every state and its symbol stays
// visible. GUI thread.
class MenuButton final : public QToolButton {
    Q_OBJECT
  public:
    // A button that opens `menu` (not owned; may be set later with setMenu).
    explicit MenuButton(QMenu* menu = nullptr, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
