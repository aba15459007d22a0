// ProgressCard: the card of a running operation: a title, an optional
// subtitle, an optional "Cancel", a progress bar (determinate with a fraction,
// moving without one) and an optional detail line.
#pragma once

#include <functional>
#include <optional>

#include "Tarnwick/Views/Components/Theme.h"

class QProgressBar;
class QPushButton;

namespace tarnwick {

class ElidedLabel;
namespace style {
class Label;
}

// A progress card. The texts and the fraction can be updated as the
// operation runs. GUI thread.
class ProgressCard : public Card {
    Q_OBJECT
  public:
    ProgressCard(const QString& title, std::optional<QString> subtitle = std::nullopt,
                 std::optional<double> fraction = std::nullopt, std::optional<QString> detail = std::nullopt,
                 std::function<void()> onCancel = {}, QWidget* parent = nullptr);

    // Fractions are shown clamped to 0-1; none makes the bar indeterminate.
    void setFraction(std::optional<double> fraction);
    void setTitle(const QString& title);
    // None hides the line.
    void setSubtitle(std::optional<QString> subtitle);
    void setDetail(std::optional<QString> detail);
    // Shows the detail on one line, shortened in the middle when it is too
    // long (the whole text in its tooltip), instead of wrapped onto as many
    // lines as it needs: the card's height then stays whatever the text.
    void setDetailOnOneLine(bool oneLine);

    QProgressBar* progressBar() const { return bar_; }
    // Null without an onCancel action.
    QPushButton* cancelButton() const { return cancel_; }
    QString title() const;
    std::optional<QString> subtitle() const;
    std::optional<QString> detail() const;

  private:
    style::Label* title_;
    style::Label* subtitle_;
    style::Label* detail_;
    ElidedLabel* detailLine_;
    bool detailOnOneLine_ = false;
    QProgressBar* bar_;
    QPushButton* cancel_ = nullptr;
    std::function<void()> onCancel_;
};

}  // namespace tarnwick
