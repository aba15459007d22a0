#include "Tarnwick/Views/Components/SectionLabel.h"

namespace tarnwick {

namespace {

QFont captionFont() {
    QFont font = style::font(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

}  // namespace

// QString::toUpper applies Unicode's full default mapping and ignores the
// locale, so a Turkish locale does not turn "i" into a dotted capital.
QString sectionLabelText(const QString& text) { return text.toUpper(); }

SectionLabel::SectionLabel(const QString& text, QWidget* parent)
    : style::Label(sectionLabelText(text), captionFont(), style::Tone::secondary, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace tarnwick
