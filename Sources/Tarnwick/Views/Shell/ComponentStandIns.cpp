/*
 * Provides three simple widgets built from the shared styles and symbols: a tinted banner with two
 * buttons, a centred message with an icon, and a row of exclusive icon buttons. Each sets up its
 * children in the constructor, taking symbol colours from the palette or tint at that time. The
 * banner reports clicks through the callbacks it was given; the segmented control reports the
 * clicked segment's index through `chosen`.
 */
#include "Tarnwick/Views/Shell/ComponentStandIns.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick::standin {

BannerView::BannerView(const std::string& symbol, const QString& title, const QString& message,
                       const QColor& tint, const QString& buttonTitle, std::function<void()> action,
                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), tint_(tint) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(symbol, 18, tint));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new style::Label(title, style::font(style::TextStyle::headline)));
    texts->addWidget(new style::Label(message, style::font(style::TextStyle::subheadline), style::Tone::secondary));
    // The texts take the spare width, which pushes both buttons to the trailing edge.
    row->addLayout(texts, 1);
    button_ = new QPushButton(buttonTitle, this);
    // The callback is called without a test, so it has to be set: an empty std::function throws
    // when called. The same holds for `dismiss` below.
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(button_);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(Symbols::icon("xmark", style::secondary(palette())));
    connect(close_, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    row->addWidget(close_);
}

void BannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A light wash of the tint, painted behind the child widgets.
    painter.fillRect(rect(), withOpacity(tint_, 0.1));
}

EmptyStateView::EmptyStateView(const std::string& symbol, const QString& title, const QString& message,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(symbol, 40, style::tertiary(palette())));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new style::Label(title, style::font(style::TextStyle::title3));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* body = new style::Label(message, style::font(style::TextStyle::callout), style::Tone::secondary);
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    column->addStretch(1);
}

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Checking one button unchecks the previous one, so at most one segment is current.
    group_.setExclusive(true);
    int index = 0;
    for (const Segment& segment : segments) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(Symbols::icon(segment.symbol, style::primary(palette())));
        button->setIconSize(QSize(16, 16));
        button->setToolTip(segment.title);
        // The buttons show icons without text, so the title also serves as the name for assistive
        // tools.
        button->setAccessibleName(segment.title);
        button->setFixedSize(28, 24);
        // The id is the segment's position: three segments get 0, 1 and 2. The index methods below
        // rely on this.
        group_.addButton(button, index++);
        row->addWidget(button);
    }
    // idClicked comes from clicks alone, so setCurrentIndex changes the segment without reporting
    // a choice.
    connect(&group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

// Gives -1 while no segment is checked, as right after construction.
int SegmentedControl::currentIndex() const { return group_.checkedId(); }

void SegmentedControl::setCurrentIndex(int index) {
    // An index without a button is ignored and the current segment stays.
    if (QAbstractButton* b = group_.button(index)) b->setChecked(true);
}

QToolButton* SegmentedControl::button(int index) const { return qobject_cast<QToolButton*>(group_.button(index)); }

int SegmentedControl::count() const { return static_cast<int>(group_.buttons().size()); }

}  // namespace tarnwick::standin
