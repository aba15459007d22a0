// ExploreParts: small pieces the Explore screen's views share: a flat button
// whose whole row takes clicks, a button with a symbol that follows the
// palette, and the caption under every Move to Trash.
#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// The caption beside every way to move items to the Trash.
inline QString nothingDeletedText() {
    return QStringLiteral("Nothing is deleted permanently. Items go to the Trash.");
}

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
// colour, or `tint`), in the 11-pixel font. `title` is a fixed text; a
// button narrower than its title shows it elided, whole in its tooltip.
QPushButton* symbolButton(const QString& title, std::string_view symbol, QWidget* parent = nullptr,
                          std::optional<QColor> tint = std::nullopt);

}  // namespace tarnwick
