// FooterBar: the bar behind a screen's bottom controls (a footer with a
// selection summary and its buttons): the window material, with a hairline
// along the top edge where the bar meets scrolling content.
#pragma once

#include <QWidget>

namespace tarnwick {

// A plain container widget that paints the bar; lay the controls out on it.
// GUI thread.
class FooterBar : public QWidget {
  public:
    explicit FooterBar(QWidget* parent = nullptr, bool topHairline = true);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool topHairline_;
};

}  // namespace tarnwick
