/*
 * Turns a widget tree into a map from text to the contrast it reads at, and compares two such
 * maps. For each visible widget with text, the palette role of that text is resolved to a colour,
 * the nearest opaque fill behind it is looked up, and the text colour is blended onto that fill
 * before the contrast is measured. Everything is read from palettes, without rendering, so colours
 * set by other means don't show up. The maps are matched by key, so both trees should carry the
 * same class names, object names and texts.
 */
#include "TarnwickViewsTests/Components/LiveLook.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "AppSupport/Contrast.h"

namespace tarnwick::testing {
namespace {

// `over` laid on `under` (opaque).
QColor composited(const QColor& over, const QColor& under) {
    // Black at alpha 0.5 over white gives 0 * 0.5 + 1 * 0.5 = 0.5 per channel, a mid grey; the
    // result is opaque.
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// The first opaque colour a widget or one of its ancestors fills itself with:
// an item view's base, a filled widget's background, else the window's.
QColor backgroundOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QPalette& palette = w->palette();
        if (qobject_cast<const QAbstractItemView*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr) {
            const QColor base = palette.color(QPalette::Base);
            if (base.alpha() == 255) return base;
        }
        // A window counts even without autoFillBackground. A translucent fill is passed over and
        // the walk goes on to the parent.
        if (w->autoFillBackground() || w->isWindow()) {
            const QColor fill = palette.color(w->backgroundRole());
            if (fill.alpha() == 255) return fill;
        }
    }
    return QApplication::palette().color(QPalette::Window);
}

}  // namespace

std::map<QString, TextLook> textLooks(QWidget* root) {
    std::map<QString, TextLook> looks;
    std::map<QString, int> seen;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Asks about visibility relative to `root`, so this works even if `root` itself was never
        // shown.
        if (!widget->isVisibleTo(root)) continue;
        QString text;
        QPalette::ColorRole role = widget->foregroundRole();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
            role = field->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text;
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            if (view->model() == nullptr || view->model()->rowCount() == 0) continue;
            text = view->model()->index(0, 0).data().toString();
            role = QPalette::Text;
        }
        // Widgets of other kinds leave `text` empty and drop out here too.
        if (text.trimmed().isEmpty()) continue;
        QString key = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/') +
                      widget->objectName() + QLatin1Char('/') + text;
        // The count is kept under the plain key: the first use stays unchanged, the second gets "
        // #1", the third " #2".
        if (const int count = seen[key]++; count > 0) key += QStringLiteral(" #%1").arg(count);
        TextLook look;
        look.background = backgroundOf(widget);
        look.text = composited(widget->palette().color(role), look.background);
        look.contrast = contrast(look.text, look.background);
        looks[key] = look;
    }
    return looks;
}

void expectLooksAlike(const std::map<QString, TextLook>& live, const std::map<QString, TextLook>& fresh) {
    for (const auto& [key, look] : live) {
        const auto found = fresh.find(key);
        // Texts found in one map only are ignored.
        if (found == fresh.end()) continue;
        // Compares contrast, not colours: 4.52 against 4.55 passes, 4.5 against 4.6 fails.
        EXPECT_NEAR(look.contrast, found->second.contrast, 0.05)
            << key.toStdString() << ": " << look.text.name().toStdString() << " on "
            << look.background.name().toStdString() << " after the switch, "
            << found->second.text.name().toStdString() << " on " << found->second.background.name().toStdString()
            << " made in that look";
    }
}

}  // namespace tarnwick::testing
