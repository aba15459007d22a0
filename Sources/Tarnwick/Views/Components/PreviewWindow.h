// PreviewWindow: the application's Preview of files: an image scaled to fit,
// the beginning of a text file, or the item's icon, kind, size and dates. It
// follows a PreviewController: shown and hidden with it, and reading the
// current item off the GUI thread. Space closes it; the arrow keys step
// through the items.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "Tarnwick/Models/PreviewController.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace tarnwick {

class PreviewWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewWindow(PreviewController& controller, QWidget* parent = nullptr);

    // Shows a loaded item (the loader's result arrives here). GUI thread.
    void showContent(const PreviewContent& content);

    // The window the Preview opens over: in front of it, centred on it and
    // kept within its screen. Without one it opens where the desktop puts it.
    void setAnchorWindow(QWidget* window);
    // Where a window of `size` opens over `anchor` (a frame, in screen
    // coordinates): centred on it, then moved and, where it must, shrunk
    // into `available`.
    static QRect placement(const QRect& anchor, QSize size, const QRect& available);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void followVisibility(bool visible);
    void loadCurrent();

    void placeOverAnchor();

    PreviewController& controller_;
    QPointer<QWidget> anchor_;
    std::uint64_t generation_ = 0;
    QLabel* title_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* image_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* details_ = nullptr;
};

}  // namespace tarnwick
