// MenuMnemonics: keyboard letters for the entries of a context menu.
#pragma once

class QMenu;

namespace tarnwick {

// Gives every entry of `menu` (separators aside) a mnemonic, no two alike, as
// the menu bar's menus have them (`withMnemonics`): the entry then answers
// its letter while the menu is open. Call it once the menu holds all its
// entries; an entry that shows a name must carry it through `literalText`.
void giveMnemonics(QMenu& menu);

}  // namespace tarnwick
