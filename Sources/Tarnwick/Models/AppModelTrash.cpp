// AppModel: moving one node to the Trash, emptying the Trash, the CSV export
// and the copied summary.
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/TrashActivity.h"

#include <QClipboard>
#include <QGuiApplication>

#include "Tarnwick/Models/CleanupBanners.h"
#include "Tarnwick/Models/CsvExport.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "TarnwickCore/Reclaim/EmptiedNames.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

void AppModel::trash(const NodeRef& node) {
    if (!node) return;
    QPointer<AppModel> self(this);
    FileURL url{node->path(), node->isDirectory()};
    const std::uint64_t requestedOn = node->scanSerial();
    TrashCompletion answer = nodeTrashActivity_->follow([self, node, requestedOn](TrashResult result) {
        if (!self || result.cancelled) return;
        // The queue marks the node removed only while its tree is
        // shown: a newer scan's set never takes a node of this one.
        NodeList nodes;
        if (!result.succeeded.empty()) nodes.push_back(node);
        self->afterTrash(std::move(result), nodes, utf8OneLine(node->name()), {}, requestedOn);
    });
    // An item of a home scanned through a bind mount goes by the home's path,
    // and is told by the tree's again.
    sendByHomeNames({url}, {}, [self, answer = std::move(answer)](HomeNamedRequest request) mutable {
        TrashCompletion done = answeredAsRequested(std::move(answer), std::move(request.requested));
        if (!self) return;
        self->services_.trashAction(std::move(request.urls), self->settings_.confirmBeforeTrash(), std::move(done));
    });
}

void AppModel::emptyTrash(std::function<void()> done) {
    screenEmptyTrashAction()([done = std::move(done)](const EmptyTrashResult&) {
        if (done) done();
    });
}

EmptyTrashAction AppModel::screenEmptyTrashAction() {
    QPointer<AppModel> self(this);
    return [self, action = services_.emptyTrashAction](std::function<void(EmptyTrashResult)> done) {
        action([self, done = std::move(done)](EmptyTrashResult result) mutable {
            if (!self || result.kind == EmptyTrashResult::Kind::cancelled) {
                if (done) done(std::move(result));
                return;
            }
            // The caller hears the answer last, so that whoever waits sees
            // the banner, the refresh started and what was deleted gone from
            // the tree.
            auto answered = std::make_shared<EmptyTrashResult>(result);
            self->afterEmptying(result, [answered, done = std::move(done)]() mutable {
                if (done) done(std::move(*answered));
            });
        });
    };
}

void AppModel::afterEmptying(const EmptyTrashResult& result, std::function<void()> done) {
    if (auto text = CleanupBanners::emptyTrashBanner(result)) cleanup_->setBanner(std::move(text));
    environment_->refreshTrashSummary();
    if (result.kind == EmptyTrashResult::Kind::emptied) environment_->refreshVolumes();
    recordEmptiedTrash(std::move(done));
}

void AppModel::recordEmptiedTrash(std::function<void()> done) {
    // A scan under way may have read the Trash before it was emptied: its
    // tree, not the one it replaces, is read once it is shown.
    if (scanRoad_->scanState().kind() == ScanState::Kind::scanning) {
        emptiedDuringScan_ = true;
        if (done) done();
        return;
    }
    const NodeRef root = scanRoad_->scanRoot();
    if (!root) {
        if (done) done();
        return;
    }
    // Which of the tree's Trash entries are gone, and which files have fewer
    // names now, is read off the GUI thread. The Trash the window's other
    // readers are given, so that a test's or the window's one Trash is read
    // here too.
    QPointer<AppModel> self(this);
    runLongWork([self, root, removed = cleanup_->removedNodesSnapshot(), trash = services_.spaceSaversTrash,
                 done = std::move(done)]() mutable {
        EmptiedFromTree emptied = readEmptiedTrash(root, RemovedNodes::orNone(removed), trash);
        removed.reset();
        postToGuiThread([self, root, emptied = std::move(emptied), done = std::move(done)]() mutable {
            if (self) {
                self->forgetEmptiedRecords(root, std::move(emptied), std::move(done));
            } else if (done) {
                done();
            }
        });
    });
}

AppModel::EmptiedFromTree AppModel::readEmptiedTrash(
    const NodeRef& root, const RemovedNodes& removed, const std::function<TrashService(const std::string& home)>& trash) {
    const std::string home = homeFolderOrRoot();
    const TrashService service = trash ? trash(home) : TrashService(home);
    const std::vector<const FileNode*> deleted = emptiedTrashNodes(*root, service.trashFolderIdentities());
    EmptiedFromTree emptied;
    emptied.counts = namesCountedAgain(root, removed, deleted);
    for (const FileNode* node : deleted) emptied.gone.emplace_back(root, node);
    emptied.trashFolders = service.distinctTrashFolders();
    return emptied;
}

void AppModel::forgetEmptiedRecords(const NodeRef& root, EmptiedFromTree emptied, std::function<void()> done) {
    // What emptying deleted can no longer come back by its inode.
    std::vector<std::string> folders = std::move(emptied.trashFolders);
    QPointer<AppModel> self(this);
    cleanup_->forgetEmptiedMoves(std::move(folders), [self, root, emptied = std::move(emptied),
                                                      done = std::move(done)]() mutable {
        if (self) {
            self->recordEmptiedNodes(root, std::move(emptied), std::move(done));
        } else if (done) {
            done();
        }
    });
}

void AppModel::recordEmptiedNodes(const NodeRef& root, EmptiedFromTree emptied, std::function<void()> done) {
    // A tree replaced meanwhile was read after the emptying: it holds nothing
    // of what went, and asks for no rescan.
    if (scanRoad_->scanRoot().get() != root.get() || (emptied.gone.empty() && emptied.counts.empty())) {
        if (done) done();
        return;
    }
    QPointer<AppModel> self(this);
    auto countNames = [self, counts = std::move(emptied.counts), done = std::move(done)]() mutable {
        if (self) {
            self->cleanup_->countNames(std::move(counts), std::move(done));
        } else if (done) {
            done();
        }
    };
    if (emptied.gone.empty()) {
        countNames();
        return;
    }
    // The tree holds what emptying deleted: it leaves every figure, and a
    // rescan is asked for beside the emptying's own banner.
    scanRoad_->setNeedsRescan(true);
    cleanup_->recordMoved(std::vector<FileURL>{}, std::move(emptied.gone), afterPruning(std::move(countNames)));
}

void AppModel::exportCSV() {
    NodeRef focus = navigation_->focus();
    if (!focus) {
        cleanup_->setBanner(std::string("Run a scan first."));
        return;
    }
    if (!services_.presenter) return;
    SavePanel panel;
    panel.title = QStringLiteral("Export CSV");
    panel.prompt = QStringLiteral("Export");
    panel.suggestedName = QString::fromStdString(displayName(*focus) + ".csv");
    panel.nameFilters = {QStringLiteral("CSV files (*.csv)")};
    QPointer<AppModel> self(this);
    services_.presenter->chooseSaveLocation(panel, [self, focus](std::optional<std::string> destination) {
        if (!self || !destination || destination->empty()) return;
        // The worker holds the focus, and with it the whole tree. A newer
        // export's outcome overtakes an older one's in the banner.
        self->exportTask_->start(
            [focus, destination = *destination](std::stop_token) { return writeCSV(*focus, destination); },
            [model = self.data(), destination = *destination](int error) {
                if (error == 0) {
                    FileURL written{destination, false};
                    model->cleanup_->setBanner("Exported to " + utf8Lossy(PathUtil::lastComponent(written.path)) + ".");
                } else {
                    model->cleanup_->setBanner("Export failed: " + platform::errorText(error));
                }
            });
    });
}

std::optional<std::string> AppModel::summaryText() const {
    if (scanRoad_->scanState().kind() != ScanState::Kind::complete || !scanRoad_->scanState().result() || !navigation_->focus()) return std::nullopt;
    const FileNode& node = *navigation_->focus();
    return "Tarnwick \u2014 " + displayName(node) + "\nPath: " + utf8Lossy(node.path()) +
           "\nSize: " + ByteFormatter::string(size(node), "0 bytes") +
           "\nItems: " + std::to_string(node.fileCount()) + " files \u00b7 " +
           std::to_string(node.directoryCount()) + " folders" +
           "\nScan duration: " + DateFormatting::durationString(scanRoad_->scanState().result()->duration);
}

void AppModel::copySummary() {
    std::optional<std::string> text = summaryText();
    if (!text) return;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        application->clipboard()->setText(QString::fromStdString(*text));
    }
    cleanup_->setBanner(std::string("Summary copied."));
}

}  // namespace tarnwick
