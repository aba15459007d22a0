#include "Tarnwick/Views/Components/StatRow.h"

#include <QHBoxLayout>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

StatRow::StatRow(const QString& label, const QString& value, std::optional<QColor> valueColor,
                 QWidget* parent)
    : QWidget(parent),
      label_(new style::Label(label, style::font(12), style::Tone::secondary, this)),
      value_(new style::Label(value, style::font(12, QFont::Medium), style::Tone::primary, this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // The value takes all the room beside the label (it is drawn at the
    // trailing edge): a stretch between them would take half of it, and a
    // short figure such as "60 GB" would wrap in a narrow column.
    row->addWidget(value_, 1, Qt::AlignVCenter);
    // A value longer than the room beside its label (a sentence such as why
    // a file frees nothing) wraps at its words instead of widening the row,
    // and its tooltip holds it whole; the label keeps its width.
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    value_->setWordWrap(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setToolTip(value);
    setValueColor(std::move(valueColor));
}

QString StatRow::label() const { return label_->text(); }
QString StatRow::value() const { return value_->text(); }
QColor StatRow::valueTextColor() const { return value_->palette().color(QPalette::WindowText); }

void StatRow::setValue(const QString& value) {
    value_->setText(value);
    value_->setToolTip(value);
}
void StatRow::setValueColor(std::optional<QColor> color) { value_->setColor(std::move(color)); }

}  // namespace tarnwick
