#include "Tarnwick/Views/Components/SidebarRows.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

constexpr qreal kRowRadius = 6;
constexpr qreal kHoverOpacity = 0.06;

// Runs one of QAbstractButton's press or release handlers without the
// repaint it makes at once (QWidget::repaint), which paints and flushes
// every region of the window waiting for its paint, in the event's own turn:
// right after a scan, a click on a tab row painted the whole Explore page
// that the click then hid. The row is drawn the same pressed or not; it is
// repainted with the window's next paint, with whatever the handler changed
// in it.
template <typename Handler>
void withoutRepaintNow(QWidget* row, Handler&& handler) {
    if (!row->updatesEnabled()) {
        handler();
        return;
    }
    const QPointer<QWidget> alive(row);
    row->setUpdatesEnabled(false);
    handler();
    // Schedules the row's paint (QWidget::update).
    if (alive) row->setUpdatesEnabled(true);
}

}  // namespace

// ---------------------------------------------------------------------------
// SidebarRow

SidebarRow::SidebarRow(QWidget* parent) : QAbstractButton(parent) {
    // Children derive their text role from the inherited background role; a
    // button's (Button) would make them draw ButtonText and bypass the label
    // tones, which set WindowText.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
    emit highlightChanged(highlighted);
}

QSize SidebarRow::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(0, 22); }

QSize SidebarRow::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 22);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    if (highlighted_) {
        painter.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
        painter.drawRoundedRect(box, kRowRadius, kRowRadius);
    } else if (isEnabled() && underMouse()) {
        painter.setBrush(withOpacity(style::primary(palette()), kHoverOpacity));
        painter.drawRoundedRect(box, kRowRadius, kRowRadius);
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // On the highlighted row the ring sits inside the fill, in its text colour.
        if (highlighted_) {
            painter.setPen(QPen(palette().color(QPalette::Active, QPalette::HighlightedText), 1.5));
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), kRowRadius - 1.5, kRowRadius - 1.5);
        } else {
            painter.setPen(QPen(style::focusRing(palette()), 1.5));
            painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), kRowRadius, kRowRadius);
        }
    }
}

void SidebarRow::childEvent(QChildEvent* event) {
    QAbstractButton::childEvent(event);
    // The content is decoration: the row itself takes every press.
    if ((event->added() || event->polished()) && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarRow::mousePressEvent(QMouseEvent* event) {
    withoutRepaintNow(this, [&] { QAbstractButton::mousePressEvent(event); });
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    lastModifiers_ = event->modifiers();
    withoutRepaintNow(this, [&] { QAbstractButton::mouseReleaseEvent(event); });
}

void SidebarRow::keyPressEvent(QKeyEvent* event) {
    lastModifiers_ = Qt::NoModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    withoutRepaintNow(this, [&] { QAbstractButton::keyPressEvent(event); });
}

void SidebarRow::keyReleaseEvent(QKeyEvent* event) {
    withoutRepaintNow(this, [&] { QAbstractButton::keyReleaseEvent(event); });
}

bool SidebarRow::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// ---------------------------------------------------------------------------
// SymbolTitleRow

SymbolTitleRow::SymbolTitleRow(const std::string& symbol, const QString& title, const QColor& symbolColor,
                               QWidget* parent)
    : SidebarRow(parent), symbolColor_(symbolColor) {
    setText(title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(7);
    symbol_ = new SymbolView(symbol, 14, symbolColor, this);
    title_ = new style::Label(title, style::font(13), style::Tone::primary, this);
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(symbol_);
    layout->addWidget(title_, 1);
    connect(this, &SidebarRow::highlightChanged, this, &SymbolTitleRow::applyHighlight);
    // The highlighted-text colour comes from the palette.
    style::followPalette(this, [this] {
        if (isHighlighted()) applyHighlight(true);
    });
}

QString SymbolTitleRow::title() const { return title_->text(); }

void SymbolTitleRow::setTrailing(QWidget* widget) {
    delete trailing_;
    trailing_ = widget;
    if (widget) static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

void SymbolTitleRow::applyHighlight(bool highlighted) {
    if (highlighted) {
        const QColor text = palette().color(QPalette::Active, QPalette::HighlightedText);
        symbol_->setColor(text);
        title_->setColor(text);
    } else {
        symbol_->setColor(symbolColor_);
        title_->setColor(std::nullopt);
    }
}

// ---------------------------------------------------------------------------
// DisclosureGroup

DisclosureGroup::DisclosureGroup(QWidget* label, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    header_ = new SidebarRow(this);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(2, 3, 6, 3);
    headerLayout->setSpacing(4);
    arrow_ = new QToolButton(header_);
    arrow_->setAutoRaise(true);
    arrow_->setArrowType(Qt::RightArrow);
    arrow_->setFixedSize(14, 14);
    arrow_->setFocusPolicy(Qt::NoFocus);
    headerLayout->addWidget(arrow_);
    headerLayout->addWidget(label, 1);
    layout->addWidget(header_);

    content_->setParent(this);
    content_->setVisible(false);
    layout->addWidget(content_);

    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    arrow_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
    emit expandedChanged(expanded);
}

}  // namespace tarnwick
