// The application's style in both palettes: control outlines that stand out
// from the window, and menu buttons that keep the style's look without the
// menu arrow, their symbol visible in every state; item views' panels as
// Fusion draws them.
#include "Tarnwick/Views/Components/ApplicationStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "AppSupport/Contrast.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"

namespace tarnwick {
namespace {

using testing::contrast;

// Saves a picture for looking at when TARNWICK_LOOKS_DIR names a folder.
void keepPicture(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("TARNWICK_LOOKS_DIR");
    if (!folder.isEmpty()) image.save(folder + "/" + name + ".png");
}

const char* nameOf(Appearance appearance) { return appearance == Appearance::light ? "light" : "dark"; }

class ApplicationStyleTest : public ::testing::Test {
  protected:
    ~ApplicationStyleTest() override { QApplication::setPalette(saved_); }
    QPalette saved_ = QApplication::palette();
};

// The weakest side of a control's outline: for each side of `box`, the best
// contrast against `window` among its two outermost pixels at the middle of
// the side; the smallest of the four.
double weakestSide(const QImage& image, const QRect& box, const QColor& window) {
    const auto best = [&](std::initializer_list<QPoint> points) {
        double found = 1;
        for (const QPoint& point : points) found = std::max(found, contrast(image.pixelColor(point), window));
        return found;
    };
    const int midX = box.center().x(), midY = box.center().y();
    return std::min({best({{box.left(), midY}, {box.left() + 1, midY}}),
                     best({{box.right(), midY}, {box.right() - 1, midY}}),
                     best({{midX, box.top()}, {midX, box.top() + 1}}),
                     best({{midX, box.bottom()}, {midX, box.bottom() - 1}})});
}

TEST_F(ApplicationStyleTest, ControlOutlinesReachThreeToOneAgainstTheWindow) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        applyAppearancePalette(appearance);
        ASSERT_TRUE(isApplicationStyle(QApplication::style()));
        const QColor window = QApplication::palette().color(QPalette::Window);
        QCheckBox check(QStringLiteral("Build folders"));
        QRadioButton radio(QStringLiteral("Light"));
        QPushButton push(QStringLiteral("Empty"));
        QLineEdit edit;
        const struct {
            const char* name;
            QWidget* widget;
            // Where the outline is drawn, in the widget.
            std::function<QRect()> box;
        } controls[] = {
            {"check box", &check,
             [&] {
                 QStyleOptionButton option;
                 option.initFrom(&check);
                 return check.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &check);
             }},
            {"radio button", &radio,
             [&] {
                 QStyleOptionButton option;
                 option.initFrom(&radio);
                 return radio.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &radio);
             }},
            {"push button", &push, [&] { return push.rect(); }},
            {"text field", &edit, [&] { return edit.rect(); }},
        };
        for (const auto& control : controls) {
            SCOPED_TRACE(std::string(nameOf(appearance)) + " " + control.name);
            control.widget->resize(control.widget->sizeHint().expandedTo(QSize(120, 0)));
            const QImage image = control.widget->grab().toImage();
            keepPicture(image, QStringLiteral("outline-%1-%2").arg(nameOf(appearance), control.name));
            const QRect box = control.box();
            ASSERT_FALSE(box.isEmpty());
            // A radio button's outline is a circle: its sides are at the middle.
            EXPECT_GE(weakestSide(image, box, window), 3.0);
        }
    }
}

// A picture of `button` in its current state, at the device pixel ratio 1.
QImage picture(QToolButton& button) { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The menu buttons (size, share, the breadcrumb's "…") look like the style's
// plain tool buttons in every state, with no menu arrow; pressed, in either
// palette, the symbol stands out from the button's face.
TEST_F(ApplicationStyleTest, AMenuButtonLooksLikeAPlainToolButtonWithItsSymbolVisible) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        applyAppearancePalette(appearance);
        const QIcon icon = Symbols::icon("ruler", style::primary(QApplication::palette()));
        QMenu menu;
        menu.addAction(QStringLiteral("Show Logical Size"));
        MenuButton withMenu(&menu);
        QToolButton plain;
        plain.setAutoRaise(true);
        for (QToolButton* button : {static_cast<QToolButton*>(&withMenu), &plain}) {
            button->setIcon(icon);
            button->setIconSize(QSize(16, 16));
            button->setFixedSize(22, 28);
        }
        for (const bool down : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(appearance)) + (down ? " pressed" : " at rest"));
            withMenu.setDown(down);
            plain.setDown(down);
            const QImage shown = picture(withMenu);
            keepPicture(shown, QStringLiteral("menu-button-%1-%2").arg(nameOf(appearance), down ? "down" : "up"));
            EXPECT_EQ(shown, picture(plain));
            // The face just inside the top edge against the symbol's strongest pixel.
            const QColor face = shown.pixelColor(shown.width() / 2, 4);
            double symbol = 1;
            for (int y = 6; y < shown.height() - 6; ++y) {
                for (int x = 3; x < shown.width() - 3; ++x) symbol = std::max(symbol, contrast(shown.pixelColor(x, y), face));
            }
            EXPECT_GE(symbol, 3.0);
        }
    }
}

// The style draws an item view's row and item panels itself (past Fusion's
// colour work): the same pixels as Fusion, in both palettes, selected or
// not, on alternate rows, active, inactive and disabled, with and without
// the selection over the whole item.
TEST_F(ApplicationStyleTest, ItemViewPanelsAreTheOnesFusionDraws) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ApplicationStyle ours;
    QTableView view;  // a widget for the styles to read
    const auto draw = [&](const QStyle& style, QStyle::PrimitiveElement element, const QStyleOptionViewItem& option) {
        QImage image(60, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        style.drawPrimitive(element, &option, &painter, &view);
        return image;
    };
    int painted = 0;  // panels with something drawn (selections, alternate rows)
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const auto element : {QStyle::PE_PanelItemViewRow, QStyle::PE_PanelItemViewItem}) {
            for (const bool selected : {false, true}) {
                for (const bool alternate : {false, true}) {
                    for (const bool active : {false, true}) {
                        for (const bool wholeItem : {false, true}) {
                            QStyleOptionViewItem option;
                            option.initFrom(&view);
                            option.palette = appearance == Appearance::light ? lightPalette() : darkPalette();
                            option.rect = QRect(4, 2, 50, 20);
                            option.state = QStyle::State_Enabled;
                            if (selected) option.state |= QStyle::State_Selected;
                            if (active) option.state |= QStyle::State_Active;
                            if (alternate) option.features |= QStyleOptionViewItem::Alternate;
                            option.showDecorationSelected = wholeItem;
                            option.text = QStringLiteral("x");
                            option.features |= QStyleOptionViewItem::HasDisplay;
                            const QImage image = draw(ours, element, option);
                            painted += image.pixelColor(30, 12) != QColor(Qt::magenta) ? 1 : 0;
                            EXPECT_EQ(image, draw(*fusion, element, option))
                                << nameOf(appearance) << " element " << element << " selected " << selected
                                << " alternate " << alternate << " active " << active << " whole " << wholeItem;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(painted, 0);
    view.setEnabled(false);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 60, 24);
    option.state |= QStyle::State_Selected;
    EXPECT_EQ(draw(ours, QStyle::PE_PanelItemViewItem, option), draw(*fusion, QStyle::PE_PanelItemViewItem, option));
}

}  // namespace
}  // namespace tarnwick
