// EmptyStateView: the placeholder of a screen with nothing to show: a large
// faint symbol, a title, an optional subtitle and the caller's action widgets,
// stacked and centred.
#pragma once

#include <QWidget>

#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace style {
class Label;
}

// An empty state. `actions` are stacked one below the other, centred, in the
// order given; the view takes ownership of them.
class EmptyStateView : public QWidget {
    Q_OBJECT
  public:
    EmptyStateView(std::string_view symbol, const QString& title,
                   std::optional<QString> subtitle = std::nullopt, std::vector<QWidget*> actions = {},
                   QWidget* parent = nullptr);

    QString title() const;
    // The subtitle, or none when the view has no subtitle line.
    std::optional<QString> subtitle() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);

  private:
    style::Label* title_;
    style::Label* subtitle_ = nullptr;
};

}  // namespace tarnwick
