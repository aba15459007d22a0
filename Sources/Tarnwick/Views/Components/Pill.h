// Pill: the capsule that badges, counts, captions, chips and the access pill
// are drawn as: an optional symbol and a text on a filled capsule (or a
// rounded rectangle). A paint helper draws it in item delegates; the widget,
// which can be a button, draws through the same helper.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>

#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Views/Components/Style.h"

class QPainter;
class QPalette;
class QRectF;

namespace tarnwick {

// How a pill looks. Colours left empty come from the palette.
struct PillLook {
    QFont font = style::font(10, QFont::DemiBold);
    // Space between the content and the capsule's edge.
    QMarginsF padding{8, 3, 8, 3};
    // Text and symbol colour; none: `tone` of the palette's text colour.
    std::optional<QColor> color;
    style::Tone tone = style::Tone::primary;
    // Fill colour before `fillOpacity`; none: the primary label colour.
    std::optional<QColor> fill;
    qreal fillOpacity = 0.15;
    // The accent gradient instead of the fill colour.
    bool gradientFill = false;
    // Corner radius; none: a capsule (half the height).
    std::optional<qreal> cornerRadius;
    // Symbol edge in pixels (0: the font's pixel size) and the gap to the text.
    int symbolSize = 0;
    qreal spacing = 4;
    // Where the content sits when the pill is wider than its content.
    Qt::Alignment alignment = Qt::AlignCenter;
};

// The natural size of a pill with this look, text and symbol (empty: none).
QSizeF pillSize(const PillLook& look, const QString& text, std::string_view symbol = {});

// Paints a pill filling `rect`. The painter's state is restored.
void paintPill(QPainter& painter, const QRectF& rect, const PillLook& look, const QString& text,
               std::string_view symbol, const QPalette& palette);

// A pill as a widget. By default a label that lets clicks through; with
// `setClickable(true)` a button whose capsule is the clickable face (the
// inherited `clicked` signal reports presses).
class Pill : public QAbstractButton {
    Q_OBJECT
  public:
    explicit Pill(const QString& text, const PillLook& look = {}, std::string_view symbol = {},
                  QWidget* parent = nullptr);

    const PillLook& look() const { return look_; }
    void setLook(const PillLook& look);
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string_view symbol);
    void setClickable(bool clickable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    PillLook look_;
    std::string symbol_;
};

}  // namespace tarnwick
