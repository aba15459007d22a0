// PreviewWindow: the application's Preview of files: an image scaled to fit,
// the beginning of a text file, or the item's icon, kind, size and dates. It
// follows a PreviewController: shown and hidden with it, and reading the
// current item off the GUI thread. Space closes it; the arrow keys step
// through the items.
#pragma once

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

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void followVisibility(bool visible);
    void loadCurrent();

    PreviewController& controller_;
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
