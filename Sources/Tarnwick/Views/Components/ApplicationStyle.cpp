#include "Tarnwick/Views/Components/ApplicationStyle.h"

#include <QStyleOption>

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

namespace {

// Fusion's outline is the option's window colour darker by this factor.
constexpr int kFusionOutlineFactor = 140;
// More kept palettes than this and they are forgotten (they differ only by
// palette changes, a handful in a run).
constexpr std::size_t kKeptPalettes = 32;

template <typename Option>
bool drawWithPalette(const QStyle* base, QStyle::PrimitiveElement element, const QStyleOption* option,
                     const QPalette& palette, QPainter* painter, const QWidget* widget) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (typed == nullptr) return false;
    Option copy(*typed);
    copy.palette = palette;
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
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_PanelButtonCommand:
        case PE_FrameLineEdit: {
            const QPalette& palette = outlinePalette(option->palette);
            if (drawWithPalette<QStyleOptionButton>(baseStyle(), element, option, palette, painter, widget) ||
                drawWithPalette<QStyleOptionFrame>(baseStyle(), element, option, palette, painter, widget)) {
                return;
            }
            QStyleOption copy(*option);
            copy.palette = palette;
            baseStyle()->drawPrimitive(element, &copy, painter, widget);
            return;
        }
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
    }
}

bool isApplicationStyle(const QStyle* style) { return qobject_cast<const ApplicationStyle*>(style) != nullptr; }

}  // namespace tarnwick
