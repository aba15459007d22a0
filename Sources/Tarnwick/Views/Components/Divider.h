// Divider: the horizontal line that separates stacked parts of a view (the
// sidebar's groups, the banners above the workspace).
#pragma once

#include <QWidget>

namespace tarnwick {

// A one-pixel horizontal line in the quaternary label colour, as wide as its
// layout makes it. GUI thread.
class Divider : public QWidget {
    Q_OBJECT
  public:
    explicit Divider(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
