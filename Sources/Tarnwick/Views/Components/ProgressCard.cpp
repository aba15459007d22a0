/*
 * Lays out the card and keeps its texts and bar up to date while an operation runs. The labels
 * themselves hold the state: an absent text is a hidden label, and the getters read it back from
 * there. The detail is written to two labels, one wrapping and one on a single line, and
 * detailOnOneLine_ decides which of them may show.
 */
#include "Tarnwick/Views/Components/ProgressCard.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

namespace {
// QProgressBar counts in whole numbers, so a fraction is shown in thousandths.
constexpr int kSteps = 1000;
}

// The optional labels start empty and get their values from the setters, so the rules for hiding
// them stand in one place.
ProgressCard::ProgressCard(const QString& title, std::optional<QString> subtitle, std::optional<double> fraction,
                           std::optional<QString> detail, std::function<void()> onCancel, QWidget* parent)
    : Card(parent, 14),
      title_(new style::Label(title, style::font(13, QFont::DemiBold), style::Tone::primary)),
      subtitle_(new style::Label({}, style::font(11), style::Tone::secondary)),
      detail_(new style::Label({}, style::font(11), style::Tone::tertiary)),
      detailLine_(new ElidedLabel({}, style::font(11), style::Tone::tertiary)),
      bar_(new QProgressBar),
      onCancel_(std::move(onCancel)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    header->addLayout(texts);
    header->addStretch(1);
    // Without an action there is no button, and cancel_ stays null.
    if (onCancel_) {
        cancel_ = new QPushButton(tr("Cancel"));
        cancel_->setFlat(true);
        cancel_->setFont(style::font(12));
        cancel_->setCursor(Qt::PointingHandCursor);
        connect(cancel_, &QPushButton::clicked, this, [this] { onCancel_(); });
        header->addWidget(cancel_, 0, Qt::AlignTop);
    }
    stack->addLayout(header);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    stack->addWidget(bar_);
    detail_->setWordWrap(true);
    stack->addWidget(detail_);
    detailLine_->setMinimumWidth(0);
    detailLine_->hide();
    stack->addWidget(detailLine_);
    // These calls come after the layouts are joined to the card and have given the labels their
    // parent: setVisible(true) on a label without one would open it as a separate window.
    setSubtitle(std::move(subtitle));
    setFraction(fraction);
    setDetail(std::move(detail));
}

// Can switch between the two kinds of bar at any time, as each branch sets both palette and range.
// A fraction of 0.256 puts the bar at 256 of 1000.
void ProgressCard::setFraction(std::optional<double> fraction) {
    if (!fraction) {
        // Range 0-0 is Qt's moving, indeterminate bar, in the default tint.
        bar_->setPalette(palette());
        bar_->setRange(0, 0);
        return;
    }
    QPalette tinted = bar_->palette();
    tinted.setColor(QPalette::Highlight, Theme::accentStart());
    bar_->setPalette(tinted);
    bar_->setRange(0, kSteps);
    const double f = clampedFraction(*fraction);
    bar_->setValue(static_cast<int>(std::lround(f * kSteps)));
}

void ProgressCard::setTitle(const QString& title) { title_->setText(title); }

void ProgressCard::setSubtitle(std::optional<QString> subtitle) {
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setVisible(subtitle.has_value());
}

// Both labels get the text whichever is shown, so detail() can read detail_ in either mode. At
// most one of them is visible.
void ProgressCard::setDetail(std::optional<QString> detail) {
    detail_->setText(detail.value_or(QString()));
    detailLine_->setText(detail.value_or(QString()));
    detail_->setVisible(detail.has_value() && !detailOnOneLine_);
    detailLine_->setVisible(detail.has_value() && detailOnOneLine_);
}

void ProgressCard::setDetailOnOneLine(bool oneLine) {
    if (oneLine == detailOnOneLine_) return;
    const std::optional<QString> shown = detail();
    // The flag must change before setDetail() runs, since that reads it to choose the label.
    detailOnOneLine_ = oneLine;
    setDetail(shown);
}

QString ProgressCard::title() const { return title_->text(); }

std::optional<QString> ProgressCard::subtitle() const {
    // isHidden() tells whether this label itself was hidden. isVisible() would also be false while
    // the card is not on screen, and the subtitle would seem to be missing.
    if (subtitle_->isHidden()) return std::nullopt;
    return subtitle_->text();
}

std::optional<QString> ProgressCard::detail() const {
    if (detail_->isHidden() && detailLine_->isHidden()) return std::nullopt;
    return detail_->text();
}

}  // namespace tarnwick
