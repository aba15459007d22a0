// ChipFlow: a layout that lines its widgets up left to right and starts a
// new line when the next one would pass the right edge, so that a row of
// chips shows every chip whole at any width.
#pragma once

#include <QLayout>

#include <vector>

namespace tarnwick {

// Widgets in lines `spacing` apart across and down; as high as its lines at
// the width it is given (height for width). GUI thread.
class ChipFlow final : public QLayout {
  public:
    explicit ChipFlow(QWidget* parent, int spacing);
    ~ChipFlow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Places the items in `rect` (only measures when `place` is false) and
    // answers the height they take.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
};

}  // namespace tarnwick
