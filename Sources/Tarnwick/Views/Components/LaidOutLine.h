// LaidOutLine: one line of plain text shaped once and drawn where, and as,
// `QPainter::drawText(rect, alignment, text)` draws it. Drawing a text through
// the painter shapes it anew every time (text layout, font fallback, glyph
// shaping); a cell that repaints the same text (a resize, a hover, a scroll
// back) keeps its laid-out form here and only draws the glyphs. The form is
// made again when the text, the painter's font or its layout direction
// changed. A text the painter would break, clip or rewrite (line breaks,
// tabs, length variants, a text wider or taller than its rectangle) is drawn
// through the painter as before, so every text looks exactly as it would.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

namespace tarnwick {

class LaidOutLine {
  public:
    LaidOutLine();
    ~LaidOutLine();
    LaidOutLine(LaidOutLine&&) noexcept;
    LaidOutLine& operator=(LaidOutLine&&) noexcept;

    // Draws `text` in the painter's font and pen into `rect` with
    // `alignment` (one horizontal flag or none, and Qt::AlignVCenter or
    // none), as painter.drawText(rect, alignment, text) would.
    void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text);
    // Lets the laid-out form go (it is made again at the next draw).
    void clear();
    // Whether a laid-out form is kept (the next draw of the same text in
    // the same font shapes nothing).
    bool isLaidOut() const { return layout_ != nullptr; }

  private:
    // Lays `text` out for `painter`; false when it must go through the
    // painter (see the banner).
    bool layOut(QPainter& painter, const QString& text);

    QString text_;
    QFont font_;
    Qt::LayoutDirection direction_ = Qt::LayoutDirectionAuto;
    // Null: not laid out yet, or drawn through the painter (`throughPainter_`).
    std::unique_ptr<QTextLayout> layout_;
    bool throughPainter_ = false;
    qreal naturalWidth_ = 0;
    qreal advance_ = 0;
    qreal height_ = 0;
};

}  // namespace tarnwick
