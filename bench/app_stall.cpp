// Stall probe of the desktop application's model: builds the AppModel as
// tarnwick-app does (offscreen, in temporary HOME and XDG folders, with no
// widgets), runs a 2 ms precise timer on the GUI thread and records the gaps
// between its ticks while the model works through seven phases:
//
//   1. construction (and one second of its follow-up work);
//   2. a scan of the million-entry tree;
//   3. a rescan (the first tree is released);
//   4. a scan cancelled midway and started again;
//   5a. queueing N files (10,000 unless --queue says) of a folder of 2N by
//       URL, as the Space Savers "add to cleanup" button does;
//   5b. moving that queue to the Trash with an action that reports them all
//       moved, and the pruning that follows;
//   6. moving the other N files of that folder, queued the same way, to the
//      Trash with the real Trash road, as the cleanup bar's "Move to Trash"
//      does (the confirmation, answered at once, the freedesktop moves into
//      the temporary home's Trash), the pruning that follows and the refresh
//      of the volumes and the Trash summary that the files-changed signal
//      asks for a second later;
//   7. a CSV export of the million-entry tree's root;
//   8. one file of phase 6 put back from the Trash, and the take-back that
//      Space Savers' Refresh makes of it (`CleanupQueue::takeBackReturned`)
//      with every other moved item still in the removed set (needs 6; run
//      `--phases 68 --queue N` for N moved items).
//
// For each phase it prints the wall time, the largest and the 99th-percentile
// gap and the number of gaps over 16 ms and over 50 ms. A gap over 50 ms means
// the GUI thread stalled. Run it with bench/app_stall.sh, which also runs it
// on two processors and saves the figures.
//
//   app_stall [--tree DIR] [--entries N] [--queue N] [--phases 12345678]
//             [--presenter accept|dialog] [--on-screen] [--markdown]
//
// It runs offscreen unless --on-screen says to use the display the
// environment names (an X server: DISPLAY). With TARNWICK_GUI_CPUS and
// TARNWICK_POOL_CPUS the GUI thread and the workers run on processors apart
// (GapProbe.h, pinThreads). With --presenter dialog, a run whose details did
// not open or whose Copy did not give every path fails.
//
// --phases runs only the phases named by their digits (construction always
// runs; 5 runs 5a and 5b). Only phases 2, 3, 4 and 7 need the tree.
//
// The tree is DIR, else $TARNWICK_BENCH_TREE, else /var/tmp/tarnwick-bench-tree
// when that exists, else one made with make_tree (beside this program) in the
// temporary folder.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AcceptingPresenter.h"
#include "KeyAnsweringPresenter.h"
#include "GapProbe.h"
#include "GuiSampler.h"
#include "StallBench.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/FreedesktopDesktopServices.h"
#include "Tarnwick/Services/LocalNotifications.h"
#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Store/ScanHistory.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::bench;

namespace {



// What the program says about the model when a wait gives up.
std::function<std::string()> describeState = [] { return std::string(); };

// The temporary folders of this run: the work folder (a generated tree, the
// export) and the one that holds HOME and the XDG folders; empty until made.
std::string workFolder;
std::string homeFolder;

// Ends the run as a failure, leaving no temporary folder behind.
[[noreturn]] void failRun() {
    std::error_code ignored;
    if (!workFolder.empty()) fs::remove_all(workFolder, ignored);
    if (!homeFolder.empty()) fs::remove_all(homeFolder, ignored);
    std::exit(1);
}

// Runs the event loop until `done` answers true; ends the run as a failure
// after `limit` seconds.
void waitUntil(const std::function<bool()>& done, const char* what, int limit = 600) {
    if (done()) return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        std::fprintf(stderr, "app_stall: gave up waiting for %s (%s)\n", what, describeState().c_str());
        failRun();
    });
    poll.start();
    deadline.start(limit * 1000);
    loop.exec();
}

// A new folder in $TMPDIR, else in `fallback`.
std::string makeTemporaryFolder(const char* fallback) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : fallback) + "/tarnwick-stall-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("app_stall: mkdtemp");
        std::exit(1);
    }
    return pattern;
}

int processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}


std::string resolveTree(const std::string& requested, const std::string& work, const char* program, long entries) {
    if (!requested.empty()) return requested;
    if (const char* fromEnvironment = std::getenv("TARNWICK_BENCH_TREE"); fromEnvironment && *fromEnvironment) {
        return fromEnvironment;
    }
    const std::string shared = "/var/tmp/tarnwick-bench-tree";
    if (fs::is_directory(shared)) return shared;
    const std::string made = work + "/tree";
    const std::string maker = (fs::path(program).parent_path() / "make_tree").string();
    std::fprintf(stderr, "app_stall: generating %ld entries in %s ...\n", entries, made.c_str());
    const int code = QProcess::execute(QString::fromStdString(maker),
                                       {QString::fromStdString(made), QString::number(entries)});
    if (code != 0) {
        std::fprintf(stderr, "app_stall: %s failed (%d)\n", maker.c_str(), code);
        failRun();
    }
    return made;
}


}  // namespace

int main(int argc, char** argv) {
    const bool pinned = pinThreads();
    bool onScreen = false;
    std::string requestedTree;
    long entries = 1'000'000;
    bool markdown = false;
    std::string selected = "12345678";
    int queuedFiles = 10'000;
    bool dialogs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--tree" && i + 1 < argc) {
            requestedTree = argv[++i];
        } else if (argument == "--entries" && i + 1 < argc) {
            entries = std::atol(argv[++i]);
        } else if (argument == "--queue" && i + 1 < argc) {
            queuedFiles = std::atoi(argv[++i]);
        } else if (argument == "--markdown") {
            markdown = true;
        } else if (argument == "--phases" && i + 1 < argc) {
            selected = argv[++i];
        } else if (argument == "--presenter" && i + 1 < argc) {
            dialogs = std::string(argv[++i]) == "dialog";
        } else if (argument == "--on-screen") {
            onScreen = true;
        } else {
            std::fprintf(stderr, "usage: app_stall [--tree DIR] [--entries N] [--queue N] [--phases 12345678] "
                                 "[--presenter accept|dialog] [--on-screen] [--markdown]\n");
            return 2;
        }
    }

    // Phase 1 always runs: every other phase needs the model.
    const auto wanted = [&selected](char phase) { return selected.find(phase) != std::string::npos; };
    // A generated tree goes to /var/tmp (on disk where /tmp is in memory);
    // the home does not: the Trash question of files below /var is the
    // system-location warning, whose default answer is Cancel.
    const std::string work = makeTemporaryFolder("/var/tmp");
    workFolder = work;
    homeFolder = makeTemporaryFolder("/tmp");
    const std::string home = homeFolder + "/home";
    useHomeFolders(home);
    if (!onScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Only the scans and the export need the million-entry tree.
    const bool needsTree = wanted('2') || wanted('3') || wanted('4') || wanted('7');
    const std::string tree = needsTree ? resolveTree(requestedTree, work, argv[0], entries) : std::string();
    const std::string loadBefore = loadAverage();

    // Widgets, for the application's own dialogs (--presenter dialog).
    QApplication app(argc, argv);
    keepSharedPoolThreads();  // as the application does
    QGuiApplication::setApplicationName(QStringLiteral("Tarnwick"));
    // In the application the question has a window to sit on, shown long
    // before, with text, buttons and lists: a small one stands for it, so
    // that the first window's making (the fonts, the style, the item views)
    // is not counted as the question's.
    std::unique_ptr<QWidget> window;
    if (dialogs) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLabel(QStringLiteral("Tarnwick"), window.get()));
        layout->addWidget(new QPushButton(QStringLiteral("Move to Trash"), window.get()));
        layout->addWidget(new QListView(window.get()), 1);
        window->resize(1366, 768);
        window->show();
        window->activateWindow();
    }
    GapProbe probe;
    std::vector<PhaseFigures> phases;
    settle(200);

    // The model with the program's own services, as the entry builds it; the
    // presenter accepts at once, and the Trash action is switched per phase.
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto notifier = std::make_shared<LocalNotifications>(bus, bus.isConnected());
    auto accepting = std::make_shared<AcceptingPresenter>();
    accepting->saveLocation = work + "/export.csv";
    // The Trash question in the application's own dialog, answered by Return.
    auto keys = std::make_shared<KeyAnsweringPresenter>();
    keys->others.saveLocation = accepting->saveLocation;
    const std::shared_ptr<Presenter> presenter =
        dialogs ? std::static_pointer_cast<Presenter>(keys) : std::static_pointer_cast<Presenter>(accepting);
    const auto asked = [&] { return dialogs ? keys->lastConfirmation.has_value() : accepting->lastConfirmation.has_value(); };
    const auto askedAt = [&] { return dialogs ? keys->askedAt : accepting->askedAt; };
    FileActions::Services actionServices;
    actionServices.presenter = presenter;
    actionServices.desktop = std::make_shared<FreedesktopDesktopServices>();
    // One files-changed signal, as the application has: the file actions
    // post it after a move, and the model refreshes the volumes and the Trash
    // summary a second later.
    FileChanges fileChanges;
    actionServices.fileChanges = &fileChanges;
    auto fileActions = std::make_shared<FileActions>(std::move(actionServices));
    bool reportAllMoved = true;

    AppModel::Services services;
    services.settingsStore = std::make_shared<SettingsStore>(SettingsStore::defaultFilePath());
    services.historyStore = std::make_shared<ScanHistoryFile>(ScanHistoryStore::defaultDirectory(), 200);
    services.presenter = presenter;
    services.notifier = notifier;
    services.fileChanges = &fileChanges;
    services.trashAction = [&reportAllMoved, fileActions](std::vector<FileURL> urls, bool confirm,
                                                          TrashCompletion done) {
        if (!reportAllMoved) {
            fileActions->moveToTrash(std::move(urls), confirm, std::move(done));
            return;
        }
        postToGuiThread([urls = std::move(urls), done = std::move(done)]() mutable {
            TrashResult result;
            result.succeeded = std::move(urls);
            done(std::move(result));
        });
    };

    // 1. Construction.
    std::unique_ptr<AppModel> model;
    {
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        model = std::make_unique<AppModel>(std::move(services));
        const double ms = elapsedMs(wall);
        settle(1000);
        phases.push_back({"1. construction (+1 s of follow-up)", ms, probe.end(), {}});
    }

    describeState = [&model] {
        return "state " + std::to_string(static_cast<int>(model->scanRoad().scanState().kind())) + ", queue " +
               std::to_string(model->cleanup().queue().size()) + ", waiting " + std::to_string(model->cleanup().pendingURLs().size()) +
               ", banner \"" + model->cleanup().banner().value_or("") + "\"";
    };
    std::size_t historyLength = model->scanRoad().recentScans().size();
    auto scanAndWait = [&](const std::string& root) {
        model->scanRoad().scan(ScanTarget::folder(root));
        waitUntil([&] { return model->scanRoad().scanState().kind() != ScanState::Kind::scanning; }, "the scan");
        if (model->scanRoad().scanState().kind() != ScanState::Kind::complete) {
            std::fprintf(stderr, "app_stall: the scan of %s did not complete\n", root.c_str());
            failRun();
        }
    };
    // The history entry comes back after the result: the scan's follow-up.
    auto waitForHistory = [&] {
        waitUntil([&] { return model->scanRoad().recentScans().size() > historyLength; }, "the history entry");
        historyLength = model->scanRoad().recentScans().size();
    };

    // 2. and 3. A scan, then a rescan that releases the first tree.
    std::int64_t treeFiles = 0;
    for (const char* name : {"2. scan", "3. rescan (first tree released)"}) {
        if (!wanted(name[0])) continue;
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        scanAndWait(tree);
        const double ms = elapsedMs(wall);
        waitForHistory();
        settle(300);
        treeFiles = model->scanRoad().scanRoot()->fileCount();
        phases.push_back({name, ms, probe.end(), std::to_string(model->scanRoad().scanRoot()->fileCount()) + " files, " +
                              std::to_string(model->scanRoad().scanRoot()->directoryCount()) + " folders"});
    }

    // 4. Cancelled midway (half the files counted), then started again.
    if (wanted('4')) {
        if (treeFiles == 0) {
            scanAndWait(tree);
            waitForHistory();
            treeFiles = model->scanRoad().scanRoot()->fileCount();
        }
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        model->scanRoad().scan(ScanTarget::folder(tree));
        waitUntil([&] { return model->scanRoad().scanProgress()->progress().fileCount >= treeFiles / 2 ||
                               model->scanRoad().scanState().kind() != ScanState::Kind::scanning; },
                  "half the scan");
        const std::int64_t countedAtCancel = model->scanRoad().scanProgress()->progress().fileCount;
        model->scanRoad().cancelScan();
        scanAndWait(tree);
        const double ms = elapsedMs(wall);
        waitForHistory();
        settle(300);
        phases.push_back({"4. scan cancelled midway and restarted", ms, probe.end(),
                          "cancelled at " + std::to_string(countedAtCancel) + " files"});
    }

    // The folder of phases 5 and 6, inside the home so that its files move
    // into the home's Trash.
    const std::string folder = home + "/many";
    std::vector<FileURL> even;
    std::vector<FileURL> odd;
    if (wanted('5') || wanted('6')) {
        fs::create_directories(folder);
        for (int i = 0; i < 2 * queuedFiles; ++i) {
            const std::string path = folder + "/file-" + std::to_string(i) + ".dat";
            std::ofstream(path) << i;
            (i % 2 == 0 ? even : odd).push_back(FileURL{path, false});
        }
        scanAndWait(folder);
        waitForHistory();
        settle(300);
    }

    // The queue's intake of a batch, as the Space Savers button makes it
    // (giving up its list): a large one lands later, from a worker.
    auto enqueueAndWait = [&](std::vector<FileURL> urls) {
        model->cleanup().enqueueURLs(std::move(urls));
        waitUntil([&] { return !model->cleanup().isTakingIn(); }, "the queue's intake");
    };
    // The move as the cleanup bar's button makes it, an event of its own as
    // a click would be; returns when its pruning is installed.
    auto moveAndWait = [&](const char* what) {
        bool done = false;
        QTimer::singleShot(0, model.get(), [&model, &done] { model->moveQueueToTrash([&done] { done = true; }); });
        waitUntil([&] { return done; }, what);
        if (!model->cleanup().queue().empty() || !model->cleanup().banner() ||
            model->cleanup().banner()->find("moved to Trash") == std::string::npos) {
            std::fprintf(stderr, "app_stall: the queue was not pruned after %s (%s)\n", what, describeState().c_str());
            failRun();
        }
    };

    // 5a. Queue N files by URL; 5b. a Trash action that reports them all
    // moved, and the pruning.
    if (wanted('5')) {
        reportAllMoved = true;
        model->cleanup().setBanner(std::nullopt);
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        const std::size_t batch = even.size();
        enqueueAndWait(std::move(even));
        double ms = elapsedMs(wall);
        const std::size_t queued = model->cleanup().queue().size();
        settle(300);
        phases.push_back({"5a. enqueueURLs of " + std::to_string(batch) + " files", ms, probe.end(),
                          std::to_string(queued) + " queued"});

        probe.begin();
        wall.restart();
        moveAndWait("the pruning after the reported moves");
        ms = elapsedMs(wall);
        settle(300);
        phases.push_back({"5b. moveQueueToTrash (reported) + pruning", ms, probe.end(),
                          std::to_string(model->cleanup().removedNodes().count()) + " removed"});
    }

    // The file of phase 8, put back after phase 6 moved it.
    const std::string putBack = odd.empty() ? std::string() : odd.front().path;
    // 6. The other N through the real Trash road, then the pruning.
    if (wanted('6')) {
        reportAllMoved = false;
        const auto batch = static_cast<std::ptrdiff_t>(odd.size());
        enqueueAndWait(std::move(odd));
        settle(200);
        model->cleanup().setBanner(std::nullopt);
        bench::benchSampler();
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        const auto requested = std::chrono::steady_clock::now();
        moveAndWait("the pruning after the real moves");
        const double ms = elapsedMs(wall);
        // The files-changed signal refreshes the volumes and the Trash summary
        // a second later.
        settle(1500);
        // The probe stops before the bench counts the Trash on this thread.
        std::vector<Gap> gaps = probe.end();
        bench::reportLargestGaps(gaps, "6. Trash request, real moves + pruning");
        const std::string steps = dialogs ? ", " + keys->stepFigures(gaps) : std::string();
        const std::string before = bench::beforeQuestion(gaps, askedAt());
        const auto trashed = std::distance(fs::directory_iterator(home + "/.local/share/Trash/files"),
                                           fs::directory_iterator());
        if (trashed != batch || !asked()) {
            std::fprintf(stderr, "app_stall: %td of %td files reached the Trash%s\n", trashed, batch,
                         asked() ? "" : ", and nobody was asked");
            failRun();
        }
        if (const std::string failure = dialogs ? keys->failure() : std::string(); !failure.empty()) {
            std::fprintf(stderr, "app_stall: the dialog's run failed: %s\n", failure.c_str());
            failRun();
        }
        phases.push_back({"6. Trash request, real moves + pruning", ms, std::move(gaps),
                          std::to_string(trashed) + " in the Trash, asked after " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(askedAt() - requested)
                                                 .count()) +
                              " ms, " + before +
                              (dialogs ? ", asked in the dialog, answered by Return" : "") + steps});
    }

    // 8. One moved file put back as a restore tool does, and the take-back
    // that Refresh makes, an event of its own as a click would be.
    if (wanted('8') && wanted('6') && !putBack.empty()) {
        const std::string trashed = home + "/.local/share/Trash/files/" + fs::path(putBack).filename().string();
        std::error_code error;
        fs::rename(trashed, putBack, error);
        fs::remove(home + "/.local/share/Trash/info/" + fs::path(putBack).filename().string() + ".trashinfo", error);
        settle(300);
        const std::size_t before = model->cleanup().removedNodes().count();
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        bool done = false;
        QTimer::singleShot(0, model.get(),
                           [&model, &done] { model->cleanup().takeBackReturned([&done] { done = true; }); });
        waitUntil([&] { return done; }, "the take-back");
        const double ms = elapsedMs(wall);
        settle(300);
        const std::size_t after = model->cleanup().removedNodes().count();
        if (after + 1 != before) {
            std::fprintf(stderr, "app_stall: the take-back left %zu of %zu removed\n", after, before);
            failRun();
        }
        phases.push_back({"8. take-back of one put-back file", ms, probe.end(),
                          std::to_string(before) + " removed before, " + std::to_string(after) + " after"});
    }

    // 7. A CSV export of the million-entry tree's root.
    if (wanted('7')) {
        scanAndWait(tree);
        waitForHistory();
        settle(300);
        model->cleanup().setBanner(std::nullopt);
        probe.begin();
        QElapsedTimer wall;
        wall.start();
        model->exportCSV();
        waitUntil([&] { return model->cleanup().banner().has_value(); }, "the export");
        const double ms = elapsedMs(wall);
        settle(300);
        std::error_code error;
        const auto bytes = fs::file_size(accepting->saveLocation, error);
        phases.push_back({"7. CSV export of the root", ms, probe.end(),
                          *model->cleanup().banner() + " " + std::to_string(error ? 0 : bytes / (1024 * 1024)) + " MiB"});
    }

    model->shutDown();
    model.reset();
    settle(200);

    std::printf("%s%d processors, load average %s before, %s after; tree %s; platform %s%s\n", markdown ? "\n" : "",
                processorCount(), loadBefore.c_str(), loadAverage().c_str(), tree.empty() ? "none" : tree.c_str(),
                QGuiApplication::platformName().toUtf8().constData(),
                pinned ? "; GUI thread and workers on processors apart" : "");
    if (markdown) std::printf("\n");
    printTable(phases, markdown);

    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::remove_all(homeFolder, ignored);
    return 0;
}
