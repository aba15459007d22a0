// ComponentStandIns: TEMPORARY stand-ins for the shared banner, empty-state
// and segmented-control components, used by the main window until the shared
// ones are merged; then this file goes.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::standin {

// Stand-in: a banner with a symbol, a title, a message, one primary button
// and a close button, tinted.
class BannerView : public QWidget {
    Q_OBJECT
  public:
    BannerView(const std::string& symbol, const QString& title, const QString& message, const QColor& tint,
               const QString& buttonTitle, std::function<void()> action, std::function<void()> dismiss,
               QWidget* parent = nullptr);
    QPushButton* primaryButton() const { return button_; }
    QToolButton* closeButton() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    QPushButton* button_ = nullptr;
    QToolButton* close_ = nullptr;
};

// Stand-in: a centred symbol, title and message.
class EmptyStateView : public QWidget {
    Q_OBJECT
  public:
    EmptyStateView(const std::string& symbol, const QString& title, const QString& message,
                   QWidget* parent = nullptr);
};

// Stand-in: a row of checkable tool buttons in an exclusive group; `chosen`
// reports the index a click picked (also the current one).
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    struct Segment {
        std::string symbol;
        QString title;
    };
    explicit SegmentedControl(std::vector<Segment> segments, QWidget* parent = nullptr);
    int currentIndex() const;
    void setCurrentIndex(int index);
    QToolButton* button(int index) const;
    int count() const;

  signals:
    void chosen(int index);

  private:
    QButtonGroup group_;
};

}  // namespace tarnwick::standin
