/*
 * Shows a row of buttons of which one is current, drawn over a shared track. An exclusive
 * QButtonGroup does the checking and unchecking, with each button's id being its index, and
 * current_ remembers the choice. Clicks pass through the group's idClicked and are reported only
 * when they change current_, while setCurrentIndex() changes it silently.
 */
#include "Tarnwick/Views/Components/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

// One segment: transparent over the control's track, the chosen one filled
// with the selection colour so it reads at a glance in light and dark.
class SegmentButton final : public QToolButton {
  public:
    // WA_Hover makes Qt repaint the button when the pointer enters or leaves, which the hover fill
    // needs.
    SegmentButton(std::string symbol, QWidget* parent) : QToolButton(parent), symbol_(std::move(symbol)) {
        setAttribute(Qt::WA_Hover);
        setMinimumSize(26, 22);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the focus ring, which is drawn one pixel further out.
        const QRectF face = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QPalette& pal = palette();
        QColor ink = style::primary(pal);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(pal.color(QPalette::Highlight));
            painter.drawRoundedRect(face, 5, 5);
            ink = pal.color(QPalette::HighlightedText);
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(style::primary(pal), 0.08));
            painter.drawRoundedRect(face, 5, 5);
        }
        // Comes after the checked case so that a disabled segment looks faded even when it is the
        // chosen one.
        if (!isEnabled()) ink = style::tertiary(pal);
        if (hasFocus()) {
            painter.setPen(QPen(style::focusRing(pal), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(face.adjusted(-1, -1, 1, 1), 6, 6);
        }
        if (!symbol_.empty()) {
            const QSize icon = iconSize();
            const QPixmap pixmap = Symbols::pixmap(symbol_, icon.width(), ink, devicePixelRatioF());
            const QPointF at(face.center().x() - icon.width() / 2.0, face.center().y() - icon.height() / 2.0);
            painter.drawPixmap(at, pixmap);
        } else {
            painter.setPen(ink);
            painter.setFont(font());
            painter.drawText(face, Qt::AlignCenter, text());
        }
    }

    QSize sizeHint() const override {
        // A 14 px icon gives 14 + 12 = 26 by 22, the same as the minimum size.
        if (!symbol_.empty()) return {iconSize().width() + 12, 22};
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 16, 22};
    }

  private:
    std::string symbol_;
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // idClicked comes from clicks and not from setChecked(), so changes made by code are not
    // reported. A click on the current segment leaves it checked and stops at the test.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == current_) return;
        // Stored before the signal, so a receiver that asks currentIndex() gets the new segment.
        current_ = id;
        emit segmentChosen(id);
    });
}

int SegmentedControl::addSegment(const QString& text, std::string_view symbol, const QString& toolTip) {
    auto* button = new SegmentButton(std::string(symbol), this);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setFont(style::font(11));
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::TabFocus);
    if (symbol.empty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        // An icon alone gives a screen reader nothing to read, so the text goes here.
        button->setAccessibleName(text);
        button->setIconSize(QSize(14, 14));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Counted before the button joins the group, so ids run 0, 1, 2 in the order of adding.
    const int index = count();
    group_->addButton(button, index);
    layout()->addWidget(button);
    if (current_ < 0) {
        current_ = index;
        button->setChecked(true);
    }
    return index;
}

int SegmentedControl::count() const { return static_cast<int>(group_->buttons().size()); }

void SegmentedControl::setCurrentIndex(int index) {
    QAbstractButton* button = group_->button(index);
    if (!button) return;
    current_ = index;
    // The exclusive group unchecks the previous segment by itself.
    button->setChecked(true);
}

// An unknown index gives null, as the cast passes a null button through.
QToolButton* SegmentedControl::segment(int index) const {
    return qobject_cast<QToolButton*>(group_->button(index));
}

// A widget paints before its children, so the track lies beneath the segments.
void SegmentedControl::paintEvent(QPaintEvent*) {
    // The track the segments sit on.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(style::primary(palette()), 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}


}  // namespace tarnwick
