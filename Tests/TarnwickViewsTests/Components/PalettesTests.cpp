// The light and dark palettes: readable pairs in every group, and applying one
// to the whole application reaches the widgets that derive colours from it.

#include "Tarnwick/Views/Components/Palettes.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AppSupport/Contrast.h"
#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

// WCAG relative luminance and contrast ratio of two opaque colours.
using testing::contrast;

TEST(Palettes, EveryTextRoleIsReadableOnItsBackground) {
    const struct {
        QPalette::ColorRole background, foreground;
        double minimum;
    } pairs[] = {
        {QPalette::Window, QPalette::WindowText, 7},
        {QPalette::Base, QPalette::Text, 7},
        {QPalette::AlternateBase, QPalette::Text, 7},
        {QPalette::Button, QPalette::ButtonText, 7},
        {QPalette::Highlight, QPalette::HighlightedText, 4.5},
        {QPalette::ToolTipBase, QPalette::ToolTipText, 7},
        {QPalette::Base, QPalette::Link, 4.5},
        {QPalette::Base, QPalette::PlaceholderText, 4.5},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette p = palette(appearance);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            for (const auto& pair : pairs) {
                EXPECT_GE(contrast(p.color(group, pair.background), p.color(group, pair.foreground)),
                          pair.minimum)
                    << int(appearance) << " group " << int(group) << " roles "
                    << int(pair.background) << "/" << int(pair.foreground);
            }
        }
        // Disabled text stays legible but reads weaker than enabled text.
        for (const auto& [background, foreground] :
             {std::pair{QPalette::Window, QPalette::WindowText},
              std::pair{QPalette::Base, QPalette::Text},
              std::pair{QPalette::Button, QPalette::ButtonText}}) {
            const double enabled = contrast(p.color(QPalette::Active, background),
                                            p.color(QPalette::Active, foreground));
            const double disabled = contrast(p.color(QPalette::Disabled, background),
                                             p.color(QPalette::Disabled, foreground));
            EXPECT_LT(disabled, enabled / 2) << int(appearance) << " role " << int(foreground);
            EXPECT_GE(disabled, 1.8) << int(appearance) << " role " << int(foreground);
        }
    }
}

// `color` (perhaps translucent) laid over the opaque `background`.
QColor over(const QColor& color, const QColor& background) {
    const double a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

// Secondary and tertiary text carries information (sizes, dates, the Trash
// line, the version): 4.5 : 1 on every background it is drawn on, in both
// palettes, and still a step lighter than the tone above it. Control outlines
// reach 3 : 1.
TEST(Palettes, LabelTonesAndOutlinesReachTheirContrastOnEveryBackground) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette p = palette(appearance);
        const QColor window = p.color(QPalette::Window);
        const struct {
            const char* name;
            QColor color;
        } backgrounds[] = {
            {"window", window},
            {"control background", style::controlBackground(p)},
            {"alternate rows", p.color(QPalette::AlternateBase)},
            {"card", over(withOpacity(style::controlBackground(p), 0.6), window)},
            {"bar material", over(style::material(p), window)},
            {"info banner", over(withOpacity(Theme::info(), 0.1), window)},
        };
        for (const auto& background : backgrounds) {
            SCOPED_TRACE(std::string(appearance == Appearance::light ? "light " : "dark ") + background.name);
            const double primary = contrast(over(style::primary(p), background.color), background.color);
            const double secondary = contrast(over(style::secondary(p), background.color), background.color);
            const double tertiary = contrast(over(style::tertiary(p), background.color), background.color);
            EXPECT_GE(secondary, 4.5);
            EXPECT_GE(tertiary, 4.5);
            EXPECT_LT(secondary, primary);
            EXPECT_LT(tertiary, secondary);
        }
        for (const QColor& background : {window, style::controlBackground(p)}) {
            EXPECT_GE(contrast(style::controlOutline(p), background), 3.0) << int(appearance);
        }
        EXPECT_EQ(style::controlOutline(p).alpha(), 255);
    }
}

TEST(Palettes, LightIsLightAndDarkIsDarkWithBevelsInOrder) {
    EXPECT_GT(lightPalette().color(QPalette::Window).lightnessF(), 0.8);
    EXPECT_LT(darkPalette().color(QPalette::Window).lightnessF(), 0.2);
    for (const QPalette& p : {lightPalette(), darkPalette()}) {
        // Fusion draws bevels and frames from these: lighter above, darker below.
        const auto lightness = [&p](QPalette::ColorRole role) { return p.color(role).lightness(); };
        EXPECT_GE(lightness(QPalette::Light), lightness(QPalette::Midlight));
        EXPECT_GT(lightness(QPalette::Midlight), lightness(QPalette::Mid));
        EXPECT_GT(lightness(QPalette::Mid), lightness(QPalette::Dark));
        EXPECT_GE(lightness(QPalette::Dark), lightness(QPalette::Shadow));
    }
}

// Counts the palette changes a widget receives.
class PaletteWatcher : public QWidget {
  public:
    int changes = 0;

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) ++changes;
        QWidget::changeEvent(event);
    }
};

class ApplyPaletteTest : public ::testing::Test {
  protected:
    ~ApplyPaletteTest() override { QApplication::setPalette(saved_); }
    QPalette saved_ = QApplication::palette();
};

TEST_F(ApplyPaletteTest, ApplyingSetsTheWholeApplicationOnceAndDerivedColoursFollow) {
    applyAppearancePalette(Appearance::light);
    // Only windows that exist hear of the application's palette: show one.
    QWidget window;
    auto* watcher = new PaletteWatcher;
    watcher->setParent(&window);
    auto* secondary = new style::Label(QStringLiteral("Used"), style::font(12),
                                       style::Tone::secondary, &window);
    auto* card = new Card(&window, 4);
    card->setGeometry(0, 0, 40, 30);
    window.resize(80, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    applyAppearancePalette(Appearance::dark);
    // Widgets hear of it through posted events.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::palette(), darkPalette());
    ASSERT_TRUE(isApplicationStyle(QApplication::style()));
    EXPECT_EQ(static_cast<QProxyStyle*>(QApplication::style())->baseStyle()->name().toLower(),
              QStringLiteral("fusion"));
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(watcher->changes, 1);
    // A label in a tone and a card derive their colours from the new palette.
    EXPECT_EQ(secondary->palette().color(QPalette::WindowText), style::secondary(darkPalette()));
    const QColor darkInside = card->grab().toImage().pixelColor(20, 15);

    // The same palette again changes nothing and sends nothing.
    applyAppearancePalette(Appearance::dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher->changes, 1);

    applyAppearancePalette(Appearance::light);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentAppearance(), Appearance::light);
    EXPECT_EQ(watcher->changes, 2);
    EXPECT_EQ(secondary->palette().color(QPalette::WindowText), style::secondary(lightPalette()));
    const QColor lightInside = card->grab().toImage().pixelColor(20, 15);
    EXPECT_GT(lightInside.lightness(), darkInside.lightness() + 100);
}

TEST_F(ApplyPaletteTest, ReplacingAStyleTheApplicationOwnsFreesItOnce) {
    // A style handed to the application belongs to it and is freed when
    // replaced; looking at it after the replacement would read freed memory
    // (the address sanitizer stops the test there).
    const QPointer<QStyle> handed(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPointer<QStyle> before(QApplication::style());
    QApplication::setStyle(handed);
    if (before) delete before.data();  // the application keeps a replaced default
    ASSERT_FALSE(isApplicationStyle(QApplication::style()));
    applyAppearancePalette(Appearance::dark);
    EXPECT_TRUE(isApplicationStyle(QApplication::style()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(handed.isNull());
    applyAppearancePalette(Appearance::light);
}

TEST_F(ApplyPaletteTest, ACardKeepsItsPaddingThroughStyleChanges) {
    // A frame resets its contents margins to its frame width on a style
    // change; a card must keep its padding through one, and through the
    // application's palette switch.
    applyAppearancePalette(Appearance::light);
    QWidget window;
    auto* card = new Card(&window, 16);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    applyAppearancePalette(Appearance::dark);
    QCoreApplication::processEvents();
    card->setStyleSheet(QStringLiteral("QFrame { }"));
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(card, &styleChange);
    EXPECT_EQ(card->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(card->padding(), 16);
}

TEST_F(ApplyPaletteTest, AFollowedSymbolIconIsTintedAgainForTheNewPalette) {
    applyAppearancePalette(Appearance::light);
    QWidget window;
    auto* button = new QToolButton(&window);
    int refreshes = 0;
    style::followPalette(button, [button, &refreshes] {
        ++refreshes;
        button->setIcon(Symbols::icon("folder", style::primary(button->palette())));
    });
    EXPECT_EQ(refreshes, 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto centreOfIcon = [button] {
        const QImage image = button->icon().pixmap(16).toImage();
        // The most opaque pixel carries the tint.
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
        return best.rgb();
    };
    EXPECT_EQ(centreOfIcon(), style::primary(lightPalette()).rgb());

    applyAppearancePalette(Appearance::dark);
    QCoreApplication::processEvents();
    EXPECT_GE(refreshes, 2);
    EXPECT_EQ(centreOfIcon(), style::primary(darkPalette()).rgb());

    // The follower goes with its widget.
    const int before = refreshes;
    delete button;
    applyAppearancePalette(Appearance::light);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, before);
}

}  // namespace
}  // namespace tarnwick
