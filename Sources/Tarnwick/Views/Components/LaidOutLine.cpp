#include "Tarnwick/Views/Components/LaidOutLine.h"

#include <QPainter>
#include <QTextLayout>

namespace tarnwick {

namespace {

// The painter's line width for a text that is not wrapped: wide enough for
// any line.
constexpr qreal kUnwrappedLineWidth = 0x01000000;

// Characters the painter rewrites or breaks at before laying a text out
// (carriage returns and tabs become spaces, a line feed or separator breaks
// the line, U+009C separates length variants).
bool rewrittenByThePainter(const QString& text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\r':
            case u'\n':
            case u'\t':
            case 0x9c:
            case 0x2028:
            case 0x2029:
                return true;
            default:
                break;
        }
    }
    return false;
}

bool decorated(const QFont& font) {
    return font.underline() || font.overline() || font.strikeOut();
}

}  // namespace

LaidOutLine::LaidOutLine() = default;
LaidOutLine::~LaidOutLine() = default;
LaidOutLine::LaidOutLine(LaidOutLine&&) noexcept = default;
LaidOutLine& LaidOutLine::operator=(LaidOutLine&&) noexcept = default;

void LaidOutLine::clear() {
    layout_.reset();
    throughPainter_ = false;
    text_.clear();
}

bool LaidOutLine::layOut(QPainter& painter, const QString& text) {
    // Not for a right-to-left painter: it mirrors the alignment and
    // measures leading spaces, which the painter does itself.
    if (text.isEmpty() || rewrittenByThePainter(text) || direction_ == Qt::RightToLeft ||
        decorated(font_)) {
        return false;
    }
    // As the painter lays a text out for a rectangle: its font, its
    // direction, aligned left (the alignment is applied on drawing),
    // trailing spaces counted, one line as wide as any text.
    auto layout = std::make_unique<QTextLayout>(text, painter.font());
    QTextOption option;
    option.setTextDirection(direction_);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (!line.isValid()) {
        layout->endLayout();
        return false;
    }
    line.setLineWidth(kUnwrappedLineWidth);
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout->createLine().isValid();
    layout->endLayout();
    if (!oneLine) return false;
    naturalWidth_ = line.naturalTextWidth();
    advance_ = line.horizontalAdvance();
    height_ = line.ascent() + line.descent();
    layout_ = std::move(layout);
    return true;
}

void LaidOutLine::draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                       const QString& text) {
    if (text != text_ || painter.font() != font_ || painter.layoutDirection() != direction_ ||
        (layout_ == nullptr && !throughPainter_)) {
        layout_.reset();
        text_ = text;
        font_ = painter.font();
        direction_ = painter.layoutDirection();
        throughPainter_ = !layOut(painter, text);
    }
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    const bool handled =
        (horizontal == Qt::Alignment() || horizontal == Qt::AlignLeft ||
         horizontal == Qt::AlignRight) &&
        (vertical == Qt::Alignment() || vertical == Qt::AlignTop || vertical == Qt::AlignVCenter) &&
        alignment == (horizontal | vertical);
    if (throughPainter_ || !handled || painter.transform().type() > QTransform::TxTranslate) {
        painter.drawText(rect, static_cast<int>(alignment), text);
        return;
    }
    // Where the painter puts the line: centred vertically (not rounded to
    // a pixel), against the left or the right edge.
    qreal yOffset = 0;
    if (vertical == Qt::AlignVCenter) yOffset = (rect.height() - height_) / 2;
    const bool right = horizontal == Qt::AlignRight;
    const QRectF bounds(rect.x() + (right ? rect.width() - naturalWidth_ : 0), rect.y() + yOffset,
                        naturalWidth_, height_);
    // A text that does not fit is clipped to its rectangle by the painter.
    if (!rect.contains(bounds)) {
        painter.drawText(rect, static_cast<int>(alignment), text);
        return;
    }
    const qreal xOffset = right ? rect.width() - advance_ : 0;
    layout_->lineAt(0).draw(&painter, QPointF(rect.x() + xOffset, rect.y() + yOffset));
}

}  // namespace tarnwick
