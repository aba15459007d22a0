// ShownPageStack: a stack of pages that asks only the page it shows what
// size that page needs.
#pragma once

#include <QStackedWidget>

namespace tarnwick {

// A QStackedWidget whose size hints are those of the page it shows, and
// that takes the height it is given rather than asking a page for the
// height its width needs. Qt's stacked layout asks every page it holds,
// hidden ones included, for both on each layout pass, so every wrapped text
// of every hidden page (an empty state's message, a screen built earlier)
// was measured again whenever the window laid out. Use it where the stack's
// height comes from its parent (a screen, a page of a screen), not where a
// hidden page must keep the stack large enough for it. GUI thread only.
class ShownPageStack final : public QStackedWidget {
  public:
    explicit ShownPageStack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return -1; }
};

}  // namespace tarnwick
