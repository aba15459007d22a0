// LiteralText: outside text (a file, folder, volume or application name, a
// path) made safe for the widgets that read "&" as a keyboard mnemonic:
// buttons, actions, menus, tabs and labels with a buddy.
#pragma once

#include <QString>

namespace tarnwick {

// `text` with every "&" doubled, so that a widget with mnemonics shows it as
// written and binds no key ("R&D" shows "R&D", not "RD" with Alt+D). Use it
// for every name or path handed to `QAbstractButton::setText`,
// `QAction::setText`, `QMenu::addAction`/`addMenu`, `QTabBar`/`QTabWidget`
// titles and group-box titles. Plain `QLabel`s without a buddy need nothing.
inline QString literalText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

}  // namespace tarnwick
