#include "Tarnwick/Views/Components/ApplicationStyle.h"

#include <QCommonStyle>
#include <QPainter>
#include <QStyleOption>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

namespace {

// Fusion's outline is the option's window colour darker by this factor.
constexpr int kFusionOutlineFactor = 140;
// More kept palettes than this and they are forgotten (they differ only by
// palette changes, a handful in a run).
constexpr std::size_t kKeptPalettes = 32;

template <typename Option, typename Adjust>
bool drawAdjusted(const QStyle* base, QStyle::PrimitiveElement element, const QStyleOption* option,
                  const Adjust& adjust, QPainter* painter, const QWidget* widget) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (typed == nullptr) return false;
    Option copy(*typed);
    adjust(copy);
    base->drawPrimitive(element, &copy, painter, widget);
    return true;
}

}  // namespace

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStringLiteral("Fusion")) {
    setObjectName(QStringLiteral("TarnwickStyle"));
}

const QPalette& ApplicationStyle::outlinePalette(const QPalette& palette) const {
    const qint64 key = palette.cacheKey();
    if (auto found = outlinePalettes_.find(key); found != outlinePalettes_.end()) return found->second;
    if (outlinePalettes_.size() >= kKeptPalettes) outlinePalettes_.clear();
    // The window colour whose Fusion outline is our outline. Only the
    // outline reads the window colour in the elements drawn through here.
    QPalette adjusted = palette;
    const QColor window = style::controlOutline(palette).lighter(kFusionOutlineFactor);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        adjusted.setColor(group, QPalette::Window, window);
    }
    // The pixmap cache of Fusion is keyed by the palette: the same source
    // palette must give the same adjusted one.
    return outlinePalettes_.emplace(key, adjusted).first->second;
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    switch (element) {
        case PE_FrameFocusRect:
            drawFocusRect(option, painter);
            return;
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_PanelButtonCommand:
        case PE_FrameLineEdit: {
            // Fusion marks focus on these in a faint tint of the highlight:
            // they are drawn unfocused and the frames get our ring on top (a
            // check box or radio button shows its ring around the label).
            const bool focused = option->state.testFlag(State_HasFocus) &&
                                 (element == PE_FrameLineEdit || option->state.testFlag(State_KeyboardFocusChange));
            const QPalette& palette = outlinePalette(option->palette);
            const auto adjust = [&](QStyleOption& copy) {
                copy.palette = palette;
                if (focused) copy.state &= ~(State_HasFocus | State_KeyboardFocusChange);
            };
            if (!drawAdjusted<QStyleOptionButton>(baseStyle(), element, option, adjust, painter, widget) &&
                !drawAdjusted<QStyleOptionFrame>(baseStyle(), element, option, adjust, painter, widget)) {
                QStyleOption copy(*option);
                adjust(copy);
                baseStyle()->drawPrimitive(element, &copy, painter, widget);
            }
            if (focused && (element == PE_FrameLineEdit || element == PE_PanelButtonCommand)) {
                drawFrameRing(option, painter);
            }
            return;
        }
        case PE_PanelItemViewItem:
        case PE_PanelItemViewRow:
            // Fusion leaves an item view's panels to the common style, but
            // first works out the colours of its own elements (several
            // colour-space conversions a call); a table asks for these once
            // or twice per cell on every repaint.
            if (const auto* common = qobject_cast<const QCommonStyle*>(baseStyle())) {
                common->QCommonStyle::drawPrimitive(element, option, painter, widget);
                return;
            }
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
    }
}

void ApplicationStyle::drawFocusRect(const QStyleOption* option, QPainter* painter) {
    // As Fusion: only after the keyboard moved the focus.
    if (!option->state.testFlag(State_KeyboardFocusChange)) return;
    QColor ring = style::focusRing(option->palette);
    // An item view's current row that is also selected: the ring is drawn on
    // the highlight, in its text colour.
    if (const auto* focusOption = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        focusOption != nullptr && focusOption->backgroundColor == option->palette.color(QPalette::Highlight)) {
        ring = option->palette.color(QPalette::HighlightedText);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ring, 1));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

void ApplicationStyle::drawFrameRing(const QStyleOption* option, QPainter* painter) {
    // Two pixels wide over the frame's outline and the pixel inside it, so
    // that the focused control differs from the others by more than hue.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(style::focusRing(option->palette), 2));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 2.5, 2.5);
    painter->restore();
}

bool isApplicationStyle(const QStyle* style) { return qobject_cast<const ApplicationStyle*>(style) != nullptr; }

}  // namespace tarnwick
