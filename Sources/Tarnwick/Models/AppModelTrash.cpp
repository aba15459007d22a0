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
        const std::string home = homeFolderOrRoot();
        const TrashService service = trash ? trash(home) : TrashService(home);
        const std::vector<const FileNode*> deleted = emptiedTrashNodes(*root, service.trashFolderIdentities());
        std::vector<RemovedNodes::NameCount> counts = namesCountedAgain(root, RemovedNodes::orNone(removed), deleted);
        NodeList gone;
        for (const FileNode* node : deleted) gone.emplace_back(root, node);
        std::vector<std::string> folders = service.distinctTrashFolders();
        postToGuiThread([self, root, gone = std::move(gone), counts = std::move(counts), folders = std::move(folders),
                         done = std::move(done)]() mutable {
            if (!self) {
                if (done) done();
                return;
            }
            // What emptying deleted can no longer come back by its inode.
            self->cleanup_->forgetEmptiedMoves(std::move(folders), [self, root, gone = std::move(gone),
                                                                    counts = std::move(counts),
                                                                    done = std::move(done)]() mutable {
                // A tree replaced meanwhile was read after the emptying: it
                // holds nothing of what went, and asks for no rescan.
                if (!self || self->scanRoad_->scanRoot().get() != root.get() || (gone.empty() && counts.empty())) {
                    if (done) done();
                    return;
                }
                auto counted = [self, counts = std::move(counts), done = std::move(done)] {
                    if (self) self->cleanup_->countNames(counts);
                    if (done) done();
                };
                if (gone.empty()) {
                    counted();
                    return;
                }
                // The tree holds what emptying deleted: it leaves every figure,
                // and a rescan is asked for beside the emptying's own banner.
                self->scanRoad_->setNeedsRescan(true);
                self->cleanup_->recordMoved(std::vector<FileURL>{}, std::move(gone),
                                            self->afterPruning(std::move(counted)));
            });
        });
    });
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
