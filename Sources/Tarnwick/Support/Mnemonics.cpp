/*
 * Marks menu titles in two passes that share one set of taken keys. The first pass walks the
 * titles in order and keeps the marks they bring, dropping one whose key is already taken. The
 * second gives each remaining title a key from what is left, so a title without a mark cannot take
 * a key that a later title had asked for.
 */
#include "Tarnwick/Support/Mnemonics.h"

#include <QSet>

#include <vector>

namespace tarnwick {

QStringList withMnemonics(const QStringList& titles) {
    // Folding the case makes "F" and "f" one key in `used`.
    const auto key = [](QChar c) { return c.toCaseFolded(); };
    const auto usable = [](QChar c) { return c.isLetterOrNumber(); };
    // The marked position of a title (-1: none), "&&" being a literal "&".
    const auto marked = [](const QString& title) {
        for (qsizetype i = 0; i + 1 < title.size(); ++i) {
            if (title[i] != QLatin1Char('&')) continue;
            if (title[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            // "& " marks nothing: a literal ampersand.
            if (title[i + 1].isLetterOrNumber()) return i;
        }
        return qsizetype(-1);
    };
    QSet<QChar> used;
    QStringList out = titles;
    std::vector<bool> done(static_cast<std::size_t>(titles.size()), false);
    for (qsizetype t = 0; t < titles.size(); ++t) {
        const qsizetype at = marked(titles[t]);
        if (at >= 0 && usable(titles[t][at + 1]) && !used.contains(key(titles[t][at + 1]))) {
            used.insert(key(titles[t][at + 1]));
            done[static_cast<std::size_t>(t)] = true;
        } else if (at >= 0) {
            // With "&Copy" and "&Cut", the first keeps C; the second becomes "Cut" here and ends
            // as "C&ut", its only initial being taken.
            out[t].remove(at, 1);  // taken already: chosen again below
        }
    }
    for (qsizetype t = 0; t < titles.size(); ++t) {
        if (done[static_cast<std::size_t>(t)]) continue;
        QString plain = out[t];
        // Doubled ampersands become single ones here, because the rebuilding loop below doubles
        // each one it meets.
        plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
        qsizetype pick = -1;
        // Word initials first, then any letter or digit.
        for (int pass = 0; pass < 2 && pick < 0; ++pass) {
            for (qsizetype i = 0; i < plain.size(); ++i) {
                const bool initial = i == 0 || !plain[i - 1].isLetterOrNumber();
                if ((pass == 1 || initial) && usable(plain[i]) && !used.contains(key(plain[i]))) {
                    pick = i;
                    break;
                }
            }
        }
        QString text;
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (i == pick) text += QLatin1Char('&');
            text += plain[i];
            if (plain[i] == QLatin1Char('&')) text += QLatin1Char('&');
        }
        if (pick >= 0) used.insert(key(plain[pick]));
        out[t] = text;
    }
    return out;
}

}  // namespace tarnwick
