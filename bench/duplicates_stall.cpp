// Stall probe of the Duplicates screen: builds a synthetic scan of groups of
// four identical files each (5,000 groups, 20,000 files by default), shows
// the screen (offscreen, in temporary HOME and XDG folders, 1366 × 768) over
// the application model with that scan and a finder that answers those groups
// at once, and records the GUI thread's gaps (GapProbe.h) through five
// phases:
//
//   1. the search and the fill of the list;
//   2. scrolling the collapsed list from the top to the end, a page at a time;
//   3. expanding every card, one after the other;
//   4. scrolling the expanded list from the top to the end;
//   5. "Stage all extras" clicked (twice) with the cleanup bar listening:
//      ticking every extra copy, building its guard, queueing it, repainting;
//   6. the same once more with every extra queued already.
//
// A gap over 50 ms means the GUI thread stalled. Prints the table of
// app_stall (--markdown for the table).
//
// With --shots DIR it instead renders the screen in each state, in the light
// and dark palettes, at 1366 × 768 and 2560 × 1440, into PNG files in DIR.
//
//   duplicates_stall [--markdown] [--groups N] [--stage-only] [--shots DIR]
//
// --stage-only leaves out phases 2 to 4.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QEventLoop>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "Tarnwick/App/IconTheme.h"
#include "GapProbe.h"
#include "StallBench.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Duplicates/DuplicateGroupsView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesView.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

constexpr int kCopies = 4;

struct Scene {
    std::shared_ptr<const ScanResult> scan;
    std::vector<DuplicateGroup> groups;
};

Scene makeScene(int groupCount) {
    testing::TreeBuilder builder("/bench/dupes");
    for (int group = 0; group < groupCount; ++group) {
        for (int copy = 0; copy < kCopies; ++copy) {
            builder.file("set" + std::to_string(group) + "/copy " + std::to_string(copy) + ".bin",
                         1'000'000 + (groupCount - group) * 1000,
                         {.modificationSeconds = 7.5e8 - group * 3600.0});
        }
    }
    Scene scene;
    scene.scan = std::make_shared<const ScanResult>(builder.buildResult());
    for (int group = 0; group < groupCount; ++group) {
        DuplicateGroup made;
        made.id = std::to_string(group);
        for (int copy = 0; copy < kCopies; ++copy) {
            made.files.push_back(testing::nodeAt(scene.scan->root, "set" + std::to_string(group) + "/copy " +
                                                                       std::to_string(copy) + ".bin"));
        }
        made.size = made.files[0]->size();
        // As the search records them, so that staging builds every guard.
        for (int copy = 0; copy < kCopies; ++copy) {
            made.identities.push_back({.device = 1,
                                       .inode = static_cast<std::uint64_t>(group * kCopies + copy + 1),
                                       .size = made.size,
                                       .isRegular = true});
        }
        made.wastedBytes = made.size * (kCopies - 1);
        scene.groups.push_back(std::move(made));
    }
    return scene;
}

// The pieces of one screen over the quiet model; the finder answers
// `answer()` when it is set, else waits until its search is stopped.
struct Screen {
    std::unique_ptr<AppModel> app;
    DuplicatesModel* model = nullptr;
    IconCache icons;
    AppContext context;
    std::unique_ptr<DuplicatesView> view;
    std::function<Result<std::vector<DuplicateGroup>, DuplicateError>()> answer;
    // Reported by a search that waits, as the finder's thread would.
    std::optional<DuplicateProgress> report;

    Screen(const Scene& scene, bool withScan) {
        app = testing::makeQuietModel();
        if (withScan) app->scanRoad().adopt(scene.scan);
        DuplicatesModel::Services services;
        services.finder = [this](const NodeRef&, const DuplicateOptions&,
                                 const DuplicateProgressCallback& progress,
                                 std::stop_token stop) -> Result<std::vector<DuplicateGroup>, DuplicateError> {
            if (answer) return answer();
            if (report) progress(*report);
            while (!stop.stop_requested()) QThread::msleep(5);
            return fail(DuplicateError{});
        };
        services.trashAction = [](std::vector<FileURL> urls, TrashGuards, bool, std::function<void(TrashResult)> done) {
            // Every file fails, so that the pictures show the error line.
            TrashResult result;
            for (const FileURL& url : urls) result.failed.emplace_back(url, "Permission denied");
            done(result);
        };
        services.identify = [](const std::string& path) -> std::optional<platform::FileIdentity> {
            // Every copy on the fake disk is still the file that was found.
            return platform::FileIdentity{.inode = std::hash<std::string>{}(path), .isRegular = true};
        };
        model = new DuplicatesModel(app->settings(), std::move(services));
        app->screens().install(DuplicatesModel::kTab, model);
        context.model = app.get();
        context.clock = app->clock();
        context.icons = &icons;
        context.fileActions = std::make_shared<FileActions>(FileActions::Services{});
        view = std::make_unique<DuplicatesView>(context, *model, app->scanRoad(), app->cleanup());
    }
    ~Screen() {
        if (model) model->cancel(DuplicatesModel::CancelReason::stop);
    }
};

int renderShots(const QString& folder) {
    QDir().mkpath(folder);
    const Scene scene = makeScene(40);
    struct Size {
        const char* name;
        QSize size;
    };
    const Size sizes[] = {{"1366x768", QSize(1366 - 260, 768 - 90)}, {"2560x1440", QSize(2560 - 300, 1440 - 100)}};
    const char* states[] = {"noscan", "ready", "running", "results", "empty", "cancelled", "failed"};
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        applyAppearancePalette(appearance);
        for (const Size& size : sizes) {
            for (const char* state : states) {
                Screen screen(scene, std::strcmp(state, "noscan") != 0);
                screen.view->resize(size.size);
                screen.view->show();
                settle(20);
                const std::string name(state);
                if (name == "running") {
                    screen.report = DuplicateProgress{DuplicateProgress::Phase::hashing, 1234, 5678, 3'400'000'000,
                                                      9876, 321};
                    screen.model->start(screen.app->scanRoad().scanRoot());
                    waitUntil([&] { return screen.model->progress() == screen.report; });
                } else if (name == "results" || name == "empty") {
                    std::vector<DuplicateGroup> groups = name == "results" ? scene.groups : std::vector<DuplicateGroup>{};
                    screen.answer = [groups] { return Result<std::vector<DuplicateGroup>, DuplicateError>(groups); };
                    screen.model->start(screen.app->scanRoad().scanRoot());
                    waitUntil([&] { return screen.model->state().kind == DuplicatesModel::LoadState::Kind::done; });
                    if (name == "results") {
                        screen.view->syncNow();
                        screen.view->groupsView()->toggleExpanded("1");
                        screen.model->toggleSelection(*scene.groups[1].files[2]);
                        screen.model->toggleSelection(*scene.groups[1].files[3]);
                        screen.model->toggleSelection(*scene.groups[0].files[1]);
                        screen.model->trashSelected();
                        waitUntil([&] { return screen.model->errorMessage().has_value(); });
                    }
                } else if (name == "cancelled") {
                    screen.model->start(screen.app->scanRoad().scanRoot());
                    screen.model->cancel(DuplicatesModel::CancelReason::user);
                } else if (name == "failed") {
                    screen.answer = [] {
                        return Result<std::vector<DuplicateGroup>, DuplicateError>(
                            fail(DuplicateError::failed("there is not enough memory")));
                    };
                    screen.model->start(screen.app->scanRoad().scanRoot());
                    waitUntil([&] { return screen.model->state().kind == DuplicatesModel::LoadState::Kind::failed; });
                }
                settle(30);
                screen.view->syncNow();
                settle(30);
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, QString::fromLatin1(state),
                                              appearance == Appearance::light ? QStringLiteral("light")
                                                                              : QStringLiteral("dark"),
                                              QString::fromLatin1(size.name));
                if (!screen.view->grab().save(file)) {
                    std::fprintf(stderr, "duplicates_stall: could not write %s\n", qPrintable(file));
                    return 1;
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool markdown = false;
    bool stageOnly = false;
    int groupCount = 5'000;
    QString shots;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--markdown") == 0) markdown = true;
        if (std::strcmp(argv[index], "--stage-only") == 0) stageOnly = true;
        if (std::strcmp(argv[index], "--groups") == 0 && index + 1 < argc) groupCount = std::atoi(argv[++index]);
        if (std::strcmp(argv[index], "--shots") == 0 && index + 1 < argc) shots = QString::fromLocal8Bit(argv[++index]);
    }
    BenchHome home;
    QApplication application(argc, argv);
    // The application's style first, as the program's entry sets it.
    QApplication::setStyle(new ApplicationStyle);
    setUpIconTheme();
    applyAppearancePalette(Appearance::light);
    if (!shots.isEmpty()) return renderShots(shots);

    std::fprintf(stderr, "duplicates_stall: building %d groups of %d files ...\n", groupCount, kCopies);
    const Scene scene = makeScene(groupCount);
    Screen screen(scene, true);
    screen.answer = [&scene] { return Result<std::vector<DuplicateGroup>, DuplicateError>(scene.groups); };
    DuplicatesView& view = *screen.view;
    DuplicatesModel* model = screen.model;
    view.resize(1366 - 260, 768 - 90);
    view.show();
    settle(200);

    GapProbe probe;
    std::vector<PhaseFigures> phases;
    QElapsedTimer timer;
    // The list is made when the search's results first show.
    DuplicateGroupsView* list = nullptr;
    QScrollBar* bar = nullptr;
    const auto scrollToEnd = [&] {
        bar->setValue(0);
        for (int value = 0; value <= bar->maximum(); value += list->viewport()->height()) {
            bar->setValue(value);
            list->viewport()->repaint();
            application.processEvents();
        }
        bar->setValue(bar->maximum());
        list->viewport()->repaint();
    };

    // 1. The search and the fill.
    probe.begin();
    timer.start();
    model->start(screen.app->scanRoad().scanRoot());
    if (!waitUntil([model] { return model->state().kind == DuplicatesModel::LoadState::Kind::done; })) return 1;
    view.syncNow();
    list = view.groupsView();
    bar = list->verticalScrollBar();
    view.repaint();
    application.processEvents();
    phases.push_back({"search answered and list filled", elapsedMs(timer), probe.end(),
                      std::to_string(scene.groups.size()) + " groups"});

    // 2. Scrolling the collapsed cards.
    if (!stageOnly) {
        probe.begin();
        timer.restart();
        scrollToEnd();
        phases.push_back({"scroll collapsed cards end to end", elapsedMs(timer), probe.end(),
                          std::to_string(bar->maximum()) + " px"});

        // 3. Expanding every card, one by one, the event loop turning between.
        probe.begin();
        timer.restart();
        for (std::size_t index = 0; index < scene.groups.size(); ++index) {
            list->toggleExpanded(scene.groups[index].id);
            if (index % 25 == 24) application.processEvents();
        }
        list->viewport()->repaint();
        application.processEvents();
        phases.push_back({"expand every card", elapsedMs(timer), probe.end(),
                          std::to_string(scene.groups.size() * (kCopies + 1)) + " rows"});

        // 4. Scrolling the expanded cards.
        probe.begin();
        timer.restart();
        scrollToEnd();
        phases.push_back({"scroll expanded cards end to end", elapsedMs(timer), probe.end(),
                          std::to_string(bar->maximum()) + " px"});
    }

    // 5. Staging every extra copy through the screen's button, with the
    // cleanup bar listening to the queue as the Explore screen's does: from
    // the click until every extra is queued with its guard and the screen
    // and the bar show it.
    CleanupBar cleanupBar(*screen.app, &screen.icons);
    cleanupBar.resize(1106, 60);
    cleanupBar.show();
    auto* stage = view.findChild<QPushButton*>(QStringLiteral("stageButton"));
    const std::size_t extras = scene.groups.size() * (kCopies - 1);
    application.processEvents();
    probe.begin();
    timer.restart();
    stage->click();
    // A second click while the first runs must change nothing.
    stage->click();
    if (!waitUntil([&] { return screen.app->cleanup().queue().size() == extras; })) return 1;
    view.syncNow();
    view.repaint();
    cleanupBar.repaint();
    application.processEvents();
    phases.push_back({"stage all extras: click to queued (ticks, guards, queue, bar)", elapsedMs(timer), probe.end(),
                      std::to_string(screen.app->cleanup().queue().size()) + " queued, " +
                          std::to_string(model->selectedFileIDs().size()) + " ticked"});
    const TrashGuards queuedGuards = screen.app->cleanup().guards(screen.app->cleanup().queuedURLs());
    if (std::count_if(queuedGuards.begin(), queuedGuards.end(), [](const auto& guard) { return guard.has_value(); }) !=
        static_cast<std::ptrdiff_t>(extras)) {
        std::fprintf(stderr, "duplicates_stall: a staged copy has no guard\n");
        return 1;
    }

    // 6. The same again with every extra queued already: the queue's fields
    // are copied for the worker and replaced by equal ones.
    if (!waitUntil([&] { return !model->isStaging(); })) return 1;
    probe.begin();
    timer.restart();
    stage->click();
    if (!waitUntil([&] { return !model->isStaging() && !screen.app->cleanup().isTakingIn(); })) return 1;
    view.syncNow();
    view.repaint();
    cleanupBar.repaint();
    application.processEvents();
    phases.push_back({"stage all extras again (all queued already)", elapsedMs(timer), probe.end(),
                      std::to_string(screen.app->cleanup().queue().size()) + " queued"});

    printTable(phases, markdown);
    return 0;
}
