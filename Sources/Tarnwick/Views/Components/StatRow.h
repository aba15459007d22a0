// StatRow: one label-and-value row: the label in the secondary label colour
// at the leading edge, the value in medium weight at the trailing edge.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace tarnwick {

namespace style {
class Label;
}

// A row "label ........ value" in the 12-pixel font. The value is drawn in
// `valueColor`, or in the primary label colour when there is none. A value
// too long for the row's width wraps at its words (its tooltip holds the
// whole text), so a row never needs more than its label and longest word.
class StatRow : public QWidget {
    Q_OBJECT
  public:
    StatRow(const QString& label, const QString& value, std::optional<QColor> valueColor = std::nullopt,
            QWidget* parent = nullptr);

    QString label() const;
    QString value() const;
    // The colour the value is drawn in now.
    QColor valueTextColor() const;

    void setValue(const QString& value);
    void setValueColor(std::optional<QColor> color);

  private:
    style::Label* label_;
    style::Label* value_;
};

}  // namespace tarnwick
