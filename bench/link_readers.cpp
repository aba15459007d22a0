// link_readers: the GUI thread's readers of a tree's link index right after
// the scan is shown: the cleanup bar's size summary, the named-files
// inspector, Space Savers' total of a small selection, the table's rows and a
// folder column in the reclaimable size mode (their named-files row), and a
// small move recorded in the removed set.
//
//   link_readers PATH
//
// PATH is a tree of files with two names each (bench/make_links; 100,000
// files, layout "together", so that a folder holds both names of its 500
// files). The bench scans it with the engine and picks a file with two names
// and the folder that holds them. Then:
//
// now: a quiet application model is shown the scan (`ScanRoad::adopt`, as
// every finished scan is: the index's build starts on the pool) and at once
//   - the file's two names are queued, with the cleanup bar shown (it reads
//     the queue's size summary);
//   - the inspector is shown the folder's named files;
//   - Space Savers (its own model, over a probe that finds the two names,
//     loaded meanwhile) gets the finding selected: the small selection's
//     total;
//   - in the reclaimable size mode, the table and the folder columns are
//     shown the folder: their rows, with the named-files row once the index
//     is built;
//   - one name of another file is recorded moved to the Trash (the queue's
//     `recordMoved`, as a move of one item is): its figures, exact once the
//     index is built.
// Each reader's time on the GUI thread is printed, with whether the index was
// built before and after it (before no, after yes: it waited for the build,
// or made it), then the time from the scan's showing until each screen
// showed its figure with the index.
//
// before: the readers as they were, each on a scan of its own whose index
// the pool starts building as the scan is shown, asked at once: the queue's
// summary, the inspector of the folder's files, the union of the finding's
// paths, the folder's named-files row (`namedFilesShown`, which the table and
// the columns read) and a removed set taking one name, each of which asks
// the tree for its index and waits.
#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/SpaceSaversFakes.h"
#include "BenchSession.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/QueueContents.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Store/SettingsStore.h"

using namespace tarnwick;

namespace {

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Turns the event loop until `done`, at most 30 s; false when it never came.
bool turnUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

std::shared_ptr<const ScanResult> scan(const std::string& root) {
    ScanEngine engine(root, ScanOptions::defaults(), true);
    auto scanned = engine.run();
    if (!scanned.ok()) {
        std::fprintf(stderr, "link_readers: %s\n", scanned.error().errorDescription().c_str());
        std::exit(1);
    }
    auto result = std::make_shared<const ScanResult>(std::move(scanned.value()));
    if (!result->root || result->root->tree()->linkGroups().empty()) {
        std::fprintf(stderr, "link_readers: %s holds no files with several names\n", root.c_str());
        std::exit(1);
    }
    return result;
}

// A file with two names that both have nodes, near the middle of the table:
// its names and the folder that holds them.
struct Pick {
    NodeRef first;
    NodeRef second;
    NodeRef holder;
};

// `from` tells where in the table to start looking (a fraction of it).
Pick pick(const FileTree& tree, double from = 0.5) {
    const std::span<const FileTree::LinkGroup> groups = tree.linkGroups();
    for (auto i = static_cast<std::size_t>(static_cast<double>(groups.size()) * from); i < groups.size(); ++i) {
        const FileTree::LinkGroup& g = groups[i];
        if (g.nameCount == 2 && !tree.linkName(g.firstName).isInside() &&
            !tree.linkName(g.firstName + 1).isInside())
            return {tree.ref(tree.linkName(g.firstName).node), tree.ref(tree.linkName(g.firstName + 1).node),
                    tree.ref(g.holder)};
    }
    std::fprintf(stderr, "link_readers: no file with two names of their own\n");
    std::exit(1);
}

const char* state(const FileTree& tree) { return tree.builtLinkIndex() != nullptr ? "built" : "not built"; }

struct Reader {
    const char* name = "";
    double guiMs = 0;
    std::string before;
    std::string after;
    std::function<bool()> updated;
    double updatedMs = -1;
};

// Times `read` on this thread, with the index's state on either side.
Reader timed(const char* name, const FileTree& tree, const std::function<void()>& read, std::function<bool()> updated) {
    Reader reader;
    reader.name = name;
    reader.before = state(tree);
    QElapsedTimer timer;
    timer.start();
    read();
    reader.guiMs = msSince(timer);
    reader.after = state(tree);
    reader.updated = std::move(updated);
    return reader;
}

// The old readers, each on a fresh scan whose index the pool starts
// building as it is shown (as the scan's end did), asked at once.
void before(const std::string& root) {
    std::printf("\nbefore: each reader asks the tree for its index as the pool builds it\n");
    std::printf("| reader | GUI thread ms | index before | index after |\n|---|---|---|---|\n");
    const std::vector<std::pair<const char*, std::function<void(const Pick&)>>> readers{
        {"queue's size summary",
         [](const Pick& p) {
             const NodeList queue{p.first, p.second};
             const std::vector<std::string> paths = QueueContents::deduplicatedPathsOf(queue, {});
             (void)QueueContents::sizeSummaryOf(queue, {}, RemovedNodes{}, paths);
         }},
        {"named-files inspector",
         [](const Pick& p) {
             const RemovedNodes none;
             NamedFilesInspector inspector(p.holder, none);
         }},
        {"Space Savers, selection total",
         [](const Pick& p) {
             const SpaceSaverFinding finding = testing::finding("links", SpaceSaverKind::largeFiles,
                                                                {p.first->path(), p.second->path()}, 0);
             (void)reclaimableUnion({&finding}, p.first->tree(), RemovedNodes::none());
         }},
        {"table and folder column, named-files row",
         [](const Pick& p) { (void)namedFilesShown(*p.holder, RemovedNodes{}); }},
        {"a small move recorded",
         [](const Pick& p) {
             RemovedNodes removed;
             removed.insert(p.first);
         }},
    };
    for (const auto& [name, read] : readers) {
        const std::shared_ptr<const ScanResult> result = scan(root);
        const FileTree& tree = *result->root->tree();
        const Pick p = pick(tree);
        runInBackground([held = tree.shared_from_this()] { (void)held->linkIndex(); });
        const Reader r = timed(name, tree, [&] { read(p); }, {});
        std::printf("| %s | %.3f | %s | %s |\n", r.name, r.guiMs, r.before.c_str(), r.after.c_str());
        QThreadPool::globalInstance()->waitForDone();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: link_readers PATH\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string root = argv[1];

    QElapsedTimer scanTimer;
    scanTimer.start();
    const std::shared_ptr<const ScanResult> result = scan(root);
    const double scanMs = msSince(scanTimer);
    const FileTree& tree = *result->root->tree();
    const Pick p = pick(tree);
    std::printf("%zu files with several names, scanned in %.0f ms; the file's names %s and %s, held by %s\n",
                tree.linkGroups().size(), scanMs, p.first->path().c_str(), p.second->path().c_str(),
                p.holder->path().c_str());

    // Space Savers over its own quiet services, its probe finding the two names,
    // and the session's link index builds.
    const auto builds = std::make_shared<LinkIndexBuilds>();
    QTemporaryDir dir;
    QThreadPool pool;
    SpaceSaversModel::Services services;
    services.home = root;
    services.pool = &pool;
    services.linkIndexBuilds = builds;
    const std::vector<std::string> names{p.first->path(), p.second->path()};
    services.probe = [names](const SpaceSaversModel::ProbeRequest&, const std::function<void(FindingList)>&,
                             std::stop_token) {
        return SpaceSaversModel::ProbeAnswer{{testing::finding("links", SpaceSaverKind::largeFiles, names, 0)}, {}};
    };
    services.evaluateRules = [](const std::vector<CleanupRule>&, const NodeRef&, Date, const std::string&,
                                const RemovedNodes&, std::stop_token) { return std::vector<RuleMatch>{}; };
    services.discoverRoots = [](const std::string&) { return std::vector<SyncedRoot>{}; };
    SpaceSaversModel savers(
        AppSettings(std::make_shared<SettingsStore>(
            QDir(dir.path()).filePath(QStringLiteral("savers.json")).toStdString())),
        std::move(services));
    // Its refresh finds nothing yet: no total asks for the index before the scan is shown.
    savers.refresh(result);

    QElapsedTimer sinceShown;
    sinceShown.start();
    bench::BenchSession session(result->root, builds);  // the scan is shown: the index's build starts
    session.context.fileActions = nullptr;
    CleanupBar bar(*session.model, nullptr);
    bar.show();
    InspectorView inspector(session.context);
    inspector.resize(InspectorView::kWidth, 700);
    inspector.show();

    std::vector<Reader> readers;
    const QString barBefore = bar.summaryText();
    QString barQueued;
    readers.push_back(timed(
        "cleanup bar's size summary", tree,
        [&] {
            session.model->cleanup().enqueue(p.first);
            session.model->cleanup().enqueue(p.second);
            barQueued = bar.summaryText();
        },
        [&] { return bar.summaryText() != barQueued; }));
    readers.push_back(timed(
        "named-files inspector", tree, [&] { session.model->navigation().setNamedFilesSelection(p.holder); },
        [&] { return inspector.namedFilesInspector() != nullptr; }));
    if (!turnUntil([&] { return savers.state() == SpaceSaversModel::LoadState::loaded && !savers.findings().empty(); })) {
        std::fprintf(stderr, "link_readers: Space Savers did not load\n");
        return 1;
    }
    readers.push_back(timed(
        "Space Savers, selection total", tree, [&] { savers.setSelectedIDs({savers.findings().front().id}); },
        [&] { return savers.selectionTotals().reclaimableSize > 0; }));
    // The size mode's own listeners are not timed: only the views made after.
    session.model->mirrors().setSizeMode(SizeMode::reclaimable);
    std::unique_ptr<FileTableView> table;
    readers.push_back(timed(
        "table's rows, reclaimable mode", tree,
        [&] { table = std::make_unique<FileTableView>(session.context, session.parts(), p.holder); },
        [&] {
            const std::vector<TableRowItem>& rows = table->tableModel()->rows();
            return std::any_of(rows.begin(), rows.end(), [](const TableRowItem& row) { return row.namedFiles; });
        }));
    std::unique_ptr<FoldersView> folders;
    readers.push_back(timed(
        "folder column, reclaimable mode", tree,
        [&] { folders = std::make_unique<FoldersView>(session.context, session.parts(), p.holder); },
        [&] {
            const std::vector<FolderColumn*> columns = folders->columns();
            return !columns.empty() && columns.front()->rowsModel()->namedFiles().fileCount > 0;
        }));
    const Pick other = pick(tree, 0.25);
    readers.push_back(timed(
        "a small move recorded", tree, [&] { session.model->cleanup().recordMoved({}, {other.first}); },
        [&] {
            return !session.model->cleanup().isPruning() &&
                   session.model->cleanup().removedNodes().containsExactly(*other.first);
        }));

    const bool allUpdated = turnUntil([&] {
        bool all = true;
        for (Reader& r : readers) {
            if (r.updatedMs < 0 && r.updated()) r.updatedMs = msSince(sinceShown);
            all = all && r.updatedMs >= 0;
        }
        return all;
    });
    const double builtMs = msSince(sinceShown);
    std::printf("\nnow: the readers right after the scan is shown\n");
    std::printf("| reader | GUI thread ms | index before | index after | waited | figure with the index, ms after showing |\n");
    std::printf("|---|---|---|---|---|---|\n");
    bool anyWaited = false;
    for (const Reader& r : readers) {
        const bool waited = r.before == "not built" && r.after == "built";
        anyWaited = anyWaited || waited;
        std::printf("| %s | %.3f | %s | %s | %s | %.1f |\n", r.name, r.guiMs, r.before.c_str(), r.after.c_str(),
                    waited ? "yes" : "no", r.updatedMs);
    }
    // The move's figures, recorded on the worker, against a set that takes
    // the same name now that the index is built: every folder above either
    // name, in every size mode.
    RemovedNodes expected;
    expected.insert(other.first);
    const RemovedNodes& recorded = session.model->cleanup().removedNodes();
    bool exact = true;
    for (const NodeRef& name : {other.first, other.second}) {
        for (const FileNode* at = name.get(); at != nullptr; at = at->parent()) {
            for (const SizeMode mode : kAllSizeModes)
                exact = exact && recorded.remainingSize(*at, mode) == expected.remainingSize(*at, mode);
            exact = exact && recorded.remainingFileCount(*at) == expected.remainingFileCount(*at);
        }
    }
    std::printf("all figures in %.1f ms; %s; the move's figures %s\n", builtMs,
                anyWaited ? "A READER WAITED" : "no reader waited", exact ? "exact" : "WRONG");
    std::printf("cleanup bar: \"%s\", then \"%s\", then \"%s\"\n", barBefore.toStdString().c_str(),
                barQueued.toStdString().c_str(), bar.summaryText().toStdString().c_str());
    if (inspector.namedFilesInspector() != nullptr)
        std::printf("inspector: %s\n", inspector.namedFilesInspector()->title().toStdString().c_str());
    pool.waitForDone();

    before(root);
    return allUpdated && !anyWaited && exact ? 0 : 1;
}
