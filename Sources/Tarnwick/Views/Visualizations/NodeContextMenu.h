// NodeContextMenu: the menu of one item of a visualization: showing, opening
// and previewing its file, copying its path, a terminal in its folder,
// drilling in, the cleanup queue and the Trash ("Open in Terminal" disabled
// when no terminal is installed). Without an item it holds one
// disabled line that says why. The menu is built afresh each time it opens,
// so its entries follow the queue and the tree at that moment.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Scan/ScanTypes.h"

class QMenu;
class QWidget;

namespace tarnwick {

class FileActions;
struct FileURL;

// The line shown over an aggregate item.
QString aggregateMenuLine();
// The line shown when there is no item.
QString noItemMenuLine();
// The line shown over an item that moved to the Trash since the scan, on
// which nothing can be done any more.
QString inTrashMenuLine();
// The line shown over a folder's entry for the `fileCount` files whose
// names all lie in it: its title.
QString namedFilesMenuLine(std::int64_t fileCount);

// The file address of a node: its raw path, marked as a folder for a folder.
FileURL nodeURL(const FileNode& node);

// A new menu for `node` (null: no item; with `isAggregate`, the aggregate
// line). Its actions call the navigation, the cleanup queue, the Trash
// action of `parts` and `actions`, which must outlive it. A node that moved
// to the Trash since the scan has only the disabled `inTrashMenuLine`; one
// inside a Trash folder has no "Add to Cleanup" and no "Move to Trash…".
// (The named-files entry takes `makeNamedFilesMenu`.)
std::unique_ptr<QMenu> makeNodeContextMenu(const VisualizationParts& parts, FileActions& actions, const NodeRef& node,
                                           bool isAggregate, QWidget* parent = nullptr);
// The menu of a folder's named-files entry: one disabled line that names it
// (`namedFilesMenuLine`); it is no item to move.
std::unique_ptr<QMenu> makeNamedFilesMenu(std::int64_t fileCount, QWidget* parent = nullptr);

}  // namespace tarnwick
