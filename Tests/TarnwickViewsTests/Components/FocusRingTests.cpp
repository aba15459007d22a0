// Where the keyboard is: the focus ring's colour reaches 3 : 1 against every
// background it is drawn on in both palettes, and each control that draws a
// ring (our own and the application style's) shows it that strongly, measured
// from pictures of the control with and without the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>

#include "AppSupport/Contrast.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"

namespace tarnwick {
namespace {

using testing::contrast;

const char* nameOf(Appearance appearance) { return appearance == Appearance::light ? "light" : "dark"; }

TEST(FocusRing, ReachesThreeToOneOnEveryBackgroundInBothPalettes) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = tarnwick::palette(appearance);
        const QColor ring = style::focusRing(palette);
        EXPECT_EQ(ring.alpha(), 255) << nameOf(appearance);
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase, QPalette::Light,
              QPalette::Midlight}) {
            const QColor background = palette.color(role);
            EXPECT_GE(contrast(ring, background), 3.0)
                << nameOf(appearance) << " " << ring.name().toStdString() << " on " << background.name().toStdString();
        }
        // On a face filled with the highlight the ring is the highlight's text colour.
        EXPECT_GE(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 3.0)
            << nameOf(appearance);
    }
}

class FocusRingLooks : public ::testing::Test {
  protected:
    ~FocusRingLooks() override { QApplication::setPalette(saved_); }
    QPalette saved_ = QApplication::palette();
};

// The strongest contrast between a pixel of `focused` and the same pixel of
// `unfocused`: how strongly the ring stands out from what it is drawn on.
double ringContrast(const QImage& focused, const QImage& unfocused) {
    double strongest = 1;
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y) {
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x) {
            strongest = std::max(strongest, contrast(focused.pixelColor(x, y), unfocused.pixelColor(x, y)));
        }
    }
    return strongest;
}

TEST_F(FocusRingLooks, EveryRingStandsOutThreeToOneFromWhatItIsDrawnOn) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        applyAppearancePalette(appearance);
        const struct {
            const char* name;
            std::function<QWidget*(QWidget* parent)> make;
        } controls[] = {
            {"sidebar row",
             [](QWidget* parent) {
                 auto* row = new SymbolTitleRow("folder", QStringLiteral("Home"), Theme::accentStart(), parent);
                 return row;
             }},
            {"chosen sidebar row",
             [](QWidget* parent) {
                 auto* row = new SymbolTitleRow("folder", QStringLiteral("Home"), Theme::accentStart(), parent);
                 row->setHighlighted(true);
                 return row;
             }},
            {"tinted button",
             [](QWidget* parent) { return new TintedButton(QStringLiteral("Move to Trash"), Theme::accentEnd(), parent); }},
            {"segment",
             [](QWidget* parent) {
                 auto* control = new SegmentedControl(parent);
                 control->addSegment(QStringLiteral("Files"));
                 control->addSegment(QStringLiteral("Folders"));
                 control->setCurrentIndex(0);
                 return control->segment(1);
             }},
            {"text field",
             [](QWidget* parent) {
                 // Read-only: no caret, only the ring tells the focus.
                 auto* edit = new QLineEdit(parent);
                 edit->setReadOnly(true);
                 return edit;
             }},
            {"push button", [](QWidget* parent) { return new QPushButton(QStringLiteral("Empty"), parent); }},
        };
        for (const auto& control : controls) {
            SCOPED_TRACE(std::string(nameOf(appearance)) + " " + control.name);
            QWidget window;
            auto* box = new QHBoxLayout(&window);
            auto* elsewhere = new QLineEdit(&window);
            box->addWidget(elsewhere);
            QWidget* shown = control.make(&window);
            if (shown->parentWidget() == &window) box->addWidget(shown);
            else box->addWidget(shown->parentWidget());
            shown->setFocusPolicy(Qt::StrongFocus);
            window.resize(360, 60);
            window.show();
            QApplication::setActiveWindow(&window);
            // The focus arrived from the keyboard, as a Tab press leaves it.
            window.setAttribute(Qt::WA_KeyboardFocusChange);
            elsewhere->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage unfocused = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            shown->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(shown->hasFocus());
            const QImage focused = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_GE(ringContrast(focused, unfocused), 3.0);
        }
    }
}

}  // namespace
}  // namespace tarnwick
