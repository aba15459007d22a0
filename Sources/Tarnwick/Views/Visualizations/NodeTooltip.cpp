/*
 * Builds and fills the cards that show details beside the pointer. `HoverCardFrame` gives both
 * cards their background and lets the mouse through; each card lays out its labels once in the
 * constructor, and its setter then only replaces texts and fits the height. `hoverCardOrigin`
 * works out the position apart from the cards, from sizes alone.
 */
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

constexpr double kOffset = 16;
constexpr double kMargin = 8;
constexpr qreal kCardRadius = 10;

// `text` in at most two lines of `width`, shortened in the middle when longer.
QString twoLinesElidedMiddle(const QString& text, const QFont& font, qreal width) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Cut to two line widths first, then split below. For a width of 300 that is 596: the 4 leave
    // some room, as the first line ends at a whole character and may fall short of its width. A
    // text between one and two lines long is only split, not shortened.
    const QString elided = metrics.elidedText(text, Qt::ElideMiddle, 2 * width - 4);
    // Counts the characters that fit the first line; the rest goes after the line break.
    int split = 0;
    while (split < elided.size() && metrics.horizontalAdvance(elided.left(split + 1)) <= width) ++split;
    return elided.left(split) + QLatin1Char('\n') + elided.mid(split);
}

}  // namespace

QPointF hoverCardOrigin(QPointF point, QSizeF container, QSizeF card) {
    // For a pointer at x 790 in a container 800 wide and a card of 320, 806 is pulled back to 800
    // - 320 - 8 = 472. In a container 300 wide the high bound would be -28, so it is raised to 8
    // and the card starts at 8, running over the right edge.
    const double x = std::min(std::max(point.x() + kOffset, kMargin),
                              std::max(container.width() - card.width() - kMargin, kMargin));
    const double y = std::min(std::max(point.y() + kOffset, kMargin),
                              std::max(container.height() - card.height() - kMargin, kMargin));
    return {x, y};
}

HoverCardFrame::HoverCardFrame(QWidget* parent) : QFrame(parent) {
    // Near the bottom right corner the card is pushed back over the pointer. If it took mouse
    // events there, the canvas would lose its hover and the card would flicker.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

void HoverCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the border, 1 wide and centred on the path, is not cut
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kCardRadius, kCardRadius);
    painter.fillPath(shape, style::material(palette()));
    painter.setPen(QPen(withOpacity(style::primary(palette()), 0.08), 1));
    painter.drawPath(shape);
}

NodeTooltip::NodeTooltip(QWidget* parent) : HoverCardFrame(parent) {
    setFixedWidth(static_cast<int>(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(14, 14);
    // Made without a parent: the layouts hand the labels to the card once they are part of its
    // column.
    name_ = new style::Label(QString(), style::font(12, QFont::DemiBold));
    header->addWidget(icon_);
    header->addWidget(name_, 1);
    column->addLayout(header);

    size_ = new style::Label(QString(), style::font(20, QFont::Bold));
    column->addWidget(size_);

    path_ = new style::Label(QString(), style::monospacedFont(10), style::Tone::tertiary);
    column->addWidget(path_);

    detail_ = new style::Label(QString(), style::font(10), style::Tone::secondary);
    column->addWidget(detail_);
}

void NodeTooltip::setNode(const FileNode& node, const RemovedNodes& removed, SizeMode mode, Date now) {
    // A package is a directory shown as one item: it gets the symbol of its category here, but
    // still the counts in the detail line below.
    const bool folder = node.isDirectory() && !node.isPackage();
    const QColor tint = NodeColor::categoryColor(node);
    const std::string_view symbol = folder ? std::string_view("folder.fill") : symbolName(node.category());
    icon_->setPixmap(Symbols::pixmap(symbol, 14, tint, devicePixelRatioF()));

    // A node without a parent shows only the last component of its name, read as a path; the
    // others show their name as it is.
    const std::string name =
        node.parent() == nullptr ? PathUtil::lastComponent(node.name()) : std::string(node.name());
    // The card's width less its margins of 10 on each side: 300. The name loses another 20 to the
    // icon, 14 wide, and the spacing of 6, which leaves 280.
    const qreal textWidth = kWidth - 20;
    name_->setText(QFontMetricsF(name_->font()).elidedText(utf8Text(utf8OneLine(name)), Qt::ElideMiddle, textWidth - 20));
    size_->setText(utf8Text(ByteFormatter::string(removed.remainingSize(node, mode), "0 bytes")));
    fullPath_ = utf8Text(utf8OneLine(node.path()));
    path_->setText(twoLinesElidedMiddle(fullPath_, path_->font(), textWidth));

    QString detail;
    if (node.isDirectory()) {
        detail = QStringLiteral("%1 files · %2 folders")
                     .arg(removed.remainingFileCount(node))
                     .arg(removed.remainingDirectoryCount(node));
    } else {
        detail = utf8Text(displayName(node.category()));
    }
    if (const auto date = node.modificationDate()) {
        detail += QStringLiteral("  ·  ") + utf8Text(DateFormatting::relativeString(date, now));
    }
    detail_->setText(detail);
    // The path takes one or two lines, so the height is fitted again after each change of text;
    // the width is fixed.
    adjustSize();
}

QString NodeTooltip::nameText() const { return name_->text(); }
QString NodeTooltip::sizeText() const { return size_->text(); }
// The whole path, not the label's text, which may be shortened and hold a line break.
QString NodeTooltip::pathText() const { return fullPath_; }
QString NodeTooltip::detailText() const { return detail_->text(); }

AggregateCard::AggregateCard(QWidget* parent) : HoverCardFrame(parent) {
    setFixedWidth(static_cast<int>(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(4);
    count_ = new style::Label(QString(), style::font(12, QFont::DemiBold));
    size_ = new style::Label(QString(), style::font(15, QFont::Bold));
    column->addWidget(count_);
    column->addWidget(size_);
}

void AggregateCard::setAggregate(std::int64_t count, std::int64_t bytes) {
    count_->setText(QStringLiteral("%1 smaller items").arg(count));
    size_->setText(utf8Text(ByteFormatter::string(bytes, "0 bytes")));
    adjustSize();
}

QString AggregateCard::countText() const { return count_->text(); }
QString AggregateCard::sizeText() const { return size_->text(); }

}  // namespace tarnwick
