// ElidedLabel: one line of text (or up to a few, wrapped) that gives way when
// it does not fit, elided in the middle (or at the end), with the whole text
// as its tooltip while it is elided. The one elided label of the screens.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// One line of text in a tone (or a fixed colour), drawn in the widget's
// font. It asks for its text's width but takes any width it is given
// (horizontal policy `Ignored`, minimum width 0; callers change either as
// their layout needs). GUI thread.
class ElidedLabel : public QWidget {
    Q_OBJECT
  public:
    ElidedLabel(const QString& text, const QFont& font, style::Tone tone, QWidget* parent = nullptr);

    // The whole text.
    QString text() const { return text_; }
    void setText(const QString& text);
    // A fixed colour instead of the tone; std::nullopt returns to the tone.
    void setColor(std::optional<QColor> color);
    // Where the text is cut: `Qt::ElideMiddle` (the default) or another mode.
    void setElideMode(Qt::TextElideMode mode);
    // At most `count` lines (at least 1; 1 by default): the text wraps at
    // word boundaries, or anywhere in a word longer than the width, and only
    // the last line is elided. The label is then as high as the lines it
    // shows at its width.
    void setMaximumLineCount(int count);
    // The text as drawn at the current width, its lines joined.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateToolTip();
    // The lines shown at `width`, the last one elided when the text needs
    // more lines than allowed.
    QStringList lines(int width) const;

    QString text_;
    style::Tone tone_;
    std::optional<QColor> color_;
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
    int maximumLines_ = 1;
};

}  // namespace tarnwick
