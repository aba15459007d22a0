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

// A menu text as it reads: its mnemonic mark dropped and "&&" read as "&"
// ("Scan &Home" reads "Scan Home"). For a row or button that shows a shared
// action's title: with the mark it would bind the key of a menu (Alt+H), and
// two owners of one key leave it doing nothing.
inline QString withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace tarnwick
