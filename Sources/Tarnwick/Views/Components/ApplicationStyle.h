// ApplicationStyle: the application's widget style: Fusion, with control
// outlines drawn strong enough to see in both of our palettes.
#pragma once

#include <QProxyStyle>

#include <unordered_map>

namespace tarnwick {

// Fusion draws the outlines of check boxes, radio buttons, push buttons and
// text fields in the window colour made 40 % darker: on our light window that
// is about 1.8 : 1, on the dark one about 1.1 : 1, so an unchecked check box
// all but vanishes. This style draws them in `style::controlOutline` instead
// (at least 3 : 1 against the window and the control background) and leaves
// everything else to Fusion. Focus rings (the focus frame, and focused text
// fields and push buttons) are drawn in `style::focusRing`, at least 3 : 1
// against the window, instead of Fusion's faint highlight tint. An item
// view's panels (its rows and selected items) are drawn as Fusion draws them,
// without the colours Fusion works out on the way for its other elements.
// GUI thread only.
class ApplicationStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    ApplicationStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

  private:
    static void drawFocusRect(const QStyleOption* option, QPainter* painter);
    static void drawFrameRing(const QStyleOption* option, QPainter* painter);
    // `palette` with the window colour Fusion derives its outline from.
    const QPalette& outlinePalette(const QPalette& palette) const;

    mutable std::unordered_map<qint64, QPalette> outlinePalettes_;
};

// Whether `style` is the application's style.
bool isApplicationStyle(const QStyle* style);

}  // namespace tarnwick
