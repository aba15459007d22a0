// Mnemonics: the keyboard mnemonics ("&File") of the entries of one menu,
// shared by the menu bar's command table and every other menu that lists
// entries of its own.
#pragma once

#include <QStringList>

namespace tarnwick {

// `titles` with a mnemonic each, no two alike (letters and digits, case
// ignored): a title that already marks one ("E&xport") keeps it, the others
// take the first free initial of a word, else the first free letter or digit;
// a title with none free gets none. An "&" that marks nothing is doubled, so
// it shows as written. Pure; any thread.
QStringList withMnemonics(const QStringList& titles);

}  // namespace tarnwick
