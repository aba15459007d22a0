// ExploreParts: small pieces the Explore screen's views share: a one-line
// text elided in the middle, a flat button whose whole row takes clicks, a
// button with a symbol that follows the palette, and the deferred removal of
// a widget that may be inside its own click handler.
#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string_view>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// One line of text in a tone (or a fixed colour), elided in the middle when
// it does not fit; the full text is its tooltip while elided. GUI thread.
class ElidedLabel : public QWidget {
    Q_OBJECT
  public:
    ElidedLabel(const QString& text, const QFont& font, style::Tone tone,
                QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(std::optional<QColor> color);
    // The text as drawn now.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString text_;
    style::Tone tone_;
    std::optional<QColor> color_;
};

// A plain button drawn as nothing but a faint hover fill, whose children are
// laid out by the caller; a click anywhere on the row presses it.
class RowButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit RowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A push button of `title` with `symbol` (tinted with the palette's text
// colour, or `tint`), in the 11-pixel font. `title` is a fixed text.
QPushButton* symbolButton(const QString& title, std::string_view symbol, QWidget* parent = nullptr,
                          std::optional<QColor> tint = std::nullopt);

// Hides `widget` and deletes it once control returns to the event loop: for
// a widget whose own signal may be running now.
void retire(QWidget* widget);

}  // namespace tarnwick
