// SegmentedControl: a row of checkable tool buttons in an exclusive group,
// one of which is current. Choosing the current segment again reports
// nothing, so callers write nothing.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace tarnwick {

// A segmented picker in the small control size. GUI thread.
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Adds a segment showing `text`, or `symbol` alone when given (then
    // `text` is its accessible name); `toolTip` is its help text. Returns the
    // segment's index. The first segment added becomes current.
    int addSegment(const QString& text, std::string_view symbol = {}, const QString& toolTip = {});

    int count() const;
    int currentIndex() const { return current_; }
    // Marks a segment current without reporting it (the caller's state
    // changed); an index out of range is ignored.
    void setCurrentIndex(int index);
    QToolButton* segment(int index) const;

  signals:
    // The user chose a segment other than the current one.
    void segmentChosen(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QButtonGroup* group_;
    int current_ = -1;
};

}  // namespace tarnwick
