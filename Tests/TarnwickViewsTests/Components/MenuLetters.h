// Test helpers for context menus: their entries as they read, and whether
// every entry answers a letter of its own.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QStringList>

#include "Tarnwick/Views/Components/LiteralText.h"

namespace tarnwick::testing {

// The menu's texts as the user reads them ("-" for a separator).
inline QStringList shownTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : withoutMnemonic(action->text()));
    }
    return texts;
}

// The entry that reads `text`, or none.
inline QAction* entryReading(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && withoutMnemonic(action->text()) == text) return action;
    }
    return nullptr;
}

// Every entry but the separators marks one letter, no two alike (case ignored).
inline ::testing::AssertionResult hasOwnLetters(const QMenu& menu) {
    QSet<QChar> taken;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        const QString text = action->text();
        qsizetype at = -1;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            at = i + 1;
            break;
        }
        if (at < 0) return ::testing::AssertionFailure() << text.toStdString() << " has no letter";
        const QChar letter = text[at].toCaseFolded();
        if (taken.contains(letter)) {
            return ::testing::AssertionFailure() << text.toStdString() << " repeats a letter of its menu";
        }
        taken.insert(letter);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tarnwick::testing
