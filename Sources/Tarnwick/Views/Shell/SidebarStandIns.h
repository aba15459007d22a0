// SidebarStandIns: TEMPORARY stand-ins for the shared ring gauge and capsule
// pill until those components are available; the sidebar switches to the
// shared ones and this file goes away.
#pragma once

#include <QColor>
#include <QMarginsF>
#include <QWidget>

#include <optional>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// Stand-in for the storage colour of a used fraction: safe below 0.5, warning
// below 0.7, danger from 0.7 and for NaN.
QColor storageColorStandIn(double usedFraction);

// Stand-in ring gauge: a faint track, an arc from 12 o'clock clockwise, and a
// centre widget.
class DonutGaugeStandIn : public QWidget {
    Q_OBJECT
  public:
    DonutGaugeStandIn(double fraction, qreal lineWidth, const QColor& color, QWidget* center,
                      QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    QColor color() const { return color_; }
    void setFraction(double fraction);
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    qreal lineWidth_;
    QColor color_;
};

// Stand-in capsule with a short text.
class PillStandIn : public QWidget {
    Q_OBJECT
  public:
    PillStandIn(const QString& text, const QFont& font, const QMarginsF& padding, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // Text in a fixed colour, else in `tone`.
    void setTextColor(std::optional<QColor> color, style::Tone tone = style::Tone::primary);
    // Fill in a fixed colour, else the primary label colour at `opacity`.
    void setFillColor(std::optional<QColor> color, qreal opacity = 0.07);
    QColor textColor() const;
    QColor fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QMarginsF padding_;
    std::optional<QColor> text_color_;
    style::Tone tone_ = style::Tone::primary;
    std::optional<QColor> fill_;
    qreal fillOpacity_ = 0.07;
};

}  // namespace tarnwick
