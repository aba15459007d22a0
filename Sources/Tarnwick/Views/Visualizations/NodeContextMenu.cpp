/*
 * Builds the context menus of the visualizations from a node's state at the moment of the call.
 * makeNodeContextMenu returns early with one disabled line when there is no node or the node was
 * moved to the Trash; otherwise it adds file actions, navigation and cleanup in that order. The
 * entries do their work later through closures, which hold pointers to the services and their own
 * copies of the node and addresses.
 */
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"

#include <QMenu>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/MenuMnemonics.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "Tarnwick/Support/FileURL.h"

namespace tarnwick {

QString aggregateMenuLine() {
    return QStringLiteral("Several smaller items — narrow the filter or drill in to see them");
}

QString noItemMenuLine() { return QStringLiteral("No item under the pointer"); }

QString inTrashMenuLine() { return QStringLiteral("In the Trash"); }

QString namedFilesMenuLine(std::int64_t fileCount) { return QString::fromStdString(namedFilesTitle(fileCount)); }

std::unique_ptr<QMenu> makeNamedFilesMenu(std::int64_t fileCount, QWidget* parent) {
    // With a parent, Qt owns the menu as well, so the returned pointer must be destroyed or
    // released before the parent is.
    auto menu = std::make_unique<QMenu>(parent);
    menu->addAction(namedFilesMenuLine(fileCount))->setEnabled(false);
    return menu;
}

FileURL nodeURL(const FileNode& node) { return FileURL{node.path(), node.isDirectory()}; }

std::unique_ptr<QMenu> makeNodeContextMenu(const VisualizationParts& parts, FileActions& actions, const NodeRef& node,
                                           bool isAggregate, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    if (!node) {
        menu->addAction(isAggregate ? aggregateMenuLine() : noItemMenuLine())->setEnabled(false);
        return menu;
    }
    // Plain pointers are taken so that the closures capture the services themselves and not the
    // parts reference, which may be gone when an entry is triggered.
    FileActions* files = &actions;
    NavigationModel* navigation = &parts.navigation;
    CleanupQueue* queue = &parts.cleanup;
    // Nothing is at the path of an item that moved to the Trash.
    if (queue->removedNodes().contains(*node)) {
        menu->addAction(inTrashMenuLine())->setEnabled(false);
        return menu;
    }
    const FileURL url = nodeURL(*node);
    menu->addAction(QStringLiteral("Show in File Manager"), [files, url] { files->revealInFileManager({url}); });
    menu->addAction(QStringLiteral("Open"), [files, url] { files->open(url); });
    menu->addAction(QStringLiteral("Preview"), [files, url] { files->preview({url}); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy Path"), [files, url] { files->copyPath({url}); });
    // A file opens its terminal in the folder that holds it.
    FileURL terminal = url;
    // A file without a parent keeps its own address here.
    if (!node->isDirectory() && node->parent() != nullptr) terminal = FileURL{node->parent()->path(), true};
    // Without a terminal on the system the entry stays, disabled.
    menu->addAction(QStringLiteral("Open in Terminal"), [files, terminal] { files->openInTerminal(terminal); })
        ->setEnabled(actions.canOpenTerminal());
    menu->addSeparator();
    // An empty folder gets no entry, as there is nothing below it to show.
    if (node->isDirectory() && node->childCount() > 0) {
        menu->addAction(QStringLiteral("Drill In"), [navigation, node] { navigation->drill(node); });
    }
    // What lies in a Trash folder is in the Trash already.
    if (!queue->isInTrashFolder(*node)) {
        const QString cleanup = queue->isQueued(*node) ? QStringLiteral("Remove from Cleanup")
                                                      : QStringLiteral("Add to Cleanup");
        // The queue is asked again on triggering, so if the node was queued or dequeued while the
        // menu was open, the action follows the current state and not the label.
        menu->addAction(cleanup, [queue, node] {
            if (queue->isQueued(*node)) {
                queue->dequeue(node);
            } else {
                queue->enqueue(node);
            }
        });
        // The Trash callback is copied into the closure, so it does not depend on parts staying
        // alive.
        menu->addAction(QStringLiteral("Move to Trash…"), [trash = parts.trash, node] { trash(node); });
    }
    // Comes after the last addAction so that the whole set of entries is there when mnemonics are
    // given out.
    giveMnemonics(*menu);
    return menu;
}

}  // namespace tarnwick
