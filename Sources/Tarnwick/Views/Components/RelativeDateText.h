// RelativeDateText: a date relative to now ("2 days ago"), with now read from
// the injected clock each time the text is drawn; "—" for no date.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

class Clock;

// The text: "—" (an em dash) for no date, else the engine's relative text of
// `date` against `now`.
QString relativeDateText(const std::optional<Date>& date, Date now);

// A relative date in 11 px, secondary colour. It does not refresh by itself:
// each repaint reads the clock again.
class RelativeDateText : public QWidget {
    Q_OBJECT
  public:
    RelativeDateText(std::optional<Date> date, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    std::optional<Date> date() const { return date_; }
    // The text as it would be drawn now.
    QString text() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<Date> date_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace tarnwick
