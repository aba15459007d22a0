// Stall probe of the Space Savers screen: builds a synthetic scan of
// 1,000,000 nodes (1,000 folders of 999 files) in which one cleanup rule
// matches 100,000 files, which alone are made on disk, shows the screen (offscreen, in temporary HOME and
// XDG folders, 1366 × 768) over the application model with that scan, and
// records the GUI thread's gaps (GapProbe.h) through four phases (the screen
// is a page of a window that is already on screen):
//
//   1. the refresh: the probe of the temporary home and the scan, the rule
//      evaluation and the cloud evaluation, until all three have landed;
//   2. the first paint of the loaded screen;
//   3. scrolling the screen from the top past the rules card to the end;
//   4. an edit of the rule (disable, enable) and its evaluation;
//   5. "Add to Cleanup" clicked on the rule's finding;
//   6. "Move to Trash" clicked on it: the screens' road of the application
//      model (`AppModel::screenTrashAction`) onto the real Trash road (the
//      question, answered at once, the freedesktop moves into the temporary
//      home's Trash), the pruning of what moved, the tally and the refresh.
//
// A gap over 50 ms means the GUI thread stalled. Prints the table of
// app_stall (--markdown for the table).
//
//   savers_stall [--markdown]
#include <QApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AcceptingPresenter.h"
#include "AppSupport/QuietModel.h"
#include "GapProbe.h"
#include "StallBench.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/FreedesktopDesktopServices.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

constexpr int kFolders = 1'000;
constexpr int kFilesPerFolder = 999;

}  // namespace

int main(int argc, char** argv) {
    const bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
    BenchHome home;
    QApplication application(argc, argv);

    std::fprintf(stderr, "savers_stall: building %d nodes ...\n", kFolders * (kFilesPerFolder + 1) + 1);
    // The tree lies in the temporary home, so that its files go to the
    // home's Trash; only the files the rule matches are made on disk.
    const std::string root = home.path().toStdString() + "/tree";
    testing::TreeBuilder builder(root);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string prefix = "folder" + std::to_string(folder) + "/";
        std::filesystem::create_directories(root + "/" + prefix);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            // Every tenth file is a disk image the rule matches: 100 per folder.
            const bool image = file % 10 == 0;
            const std::string name = prefix + "f" + std::to_string(file) + (image ? ".dmg" : ".txt");
            builder.file(name, 4096 + file);
            if (image) std::ofstream(root + "/" + name) << 'x';
        }
    }
    auto scan = std::make_shared<const ScanResult>(builder.buildResult());

    // The Trash road of the application: its file actions, a presenter that
    // accepts at once and one files-changed signal.
    auto presenter = std::make_shared<AcceptingPresenter>();
    FileChanges fileChanges;
    FileActions::Services actionServices;
    actionServices.presenter = presenter;
    actionServices.desktop = std::make_shared<FreedesktopDesktopServices>();
    actionServices.fileChanges = &fileChanges;
    auto fileActions = std::make_shared<FileActions>(std::move(actionServices));
    auto moved = std::make_shared<std::size_t>(0);
    auto trashAction = [fileActions, moved](std::vector<FileURL> urls, bool confirm,
                                            std::function<void(TrashResult)> done) {
        fileActions->moveToTrash(std::move(urls), confirm, [moved, done = std::move(done)](TrashResult result) {
            *moved = result.succeeded.size();
            done(std::move(result));
        });
    };
    auto app = testing::makeQuietModel({}, {}, [&](AppModel::Services& appServices) {
        appServices.presenter = presenter;
        appServices.fileChanges = &fileChanges;
        appServices.trashAction = trashAction;
    });
    SpaceSaversModel::Services services;
    services.clock = app->clock();
    services.presenter = presenter;
    // The screens' road, as the application installs the screen: the model
    // records what moved before the screen hears the answer.
    services.trashAction = app->screenTrashAction();
    auto* model = new SpaceSaversModel(app->settings(), std::move(services));
    app->screens().install(SpaceSaversModel::kTab, model);
    const CleanupRule rule = CleanupRule::make("bench", "Disk images", true, std::nullopt, {}, {"dmg"}, std::nullopt,
                                               std::nullopt, std::nullopt);
    model->saveRule(rule, nullptr);
    app->scanRoad().adopt(scan);

    IconCache icons;
    AppContext context;
    context.model = app.get();
    context.clock = app->clock();
    context.icons = &icons;
    context.fileActions = fileActions;
    // The screen is a page of the main window, which is on screen before the
    // page is first shown: the window is shown and painted first, so that a
    // new window's first paint does not count as the screen's.
    QWidget window;
    window.resize(1366 - 260, 768 - 90);
    SpaceSaversView view(context, *model, app->scanRoad(), app->mirrors(), app->cleanup(), &window);
    view.resize(window.size());
    view.hide();
    window.show();

    GapProbe probe;
    std::vector<PhaseFigures> phases;
    settle(200);
    auto landed = [model] {
        return model->state() == SpaceSaversModel::LoadState::loaded && model->autopilotReady() && model->cloudReady();
    };

    // 1. Shown: the refresh and its three kinds of work.
    probe.begin();
    QElapsedTimer timer;
    timer.start();
    view.show();
    if (!waitUntil(landed)) return 1;
    phases.push_back({"refresh, rule evaluation and cloud evaluation", elapsedMs(timer), probe.end(),
                      std::to_string(model->autopilotFindings().empty() ? 0 : model->autopilotFindings()[0].itemCount) +
                          " rule matches"});

    // 2. The first paint of the loaded screen.
    probe.begin();
    timer.restart();
    view.syncNow();
    view.repaint();
    application.processEvents();
    phases.push_back({"first paint of the loaded screen", elapsedMs(timer), probe.end(), ""});

    // 3. Scrolling past the rules card to the end, a wheel step at a time.
    auto* area = view.findChild<QScrollArea*>();
    probe.begin();
    timer.restart();
    if (area != nullptr) {
        QScrollBar* bar = area->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += 60) {
            bar->setValue(value);
            view.repaint();
            application.processEvents();
        }
    }
    phases.push_back({"scrolling past the rules card", elapsedMs(timer), probe.end(), ""});

    // 4. An edit and its evaluation.
    probe.begin();
    timer.restart();
    model->setRuleEnabled("bench", false, scan);
    if (!waitUntil([model] { return model->autopilotReady(); })) return 1;
    model->setRuleEnabled("bench", true, scan);
    if (!waitUntil([model] { return model->autopilotReady(); })) return 1;
    view.syncNow();
    view.repaint();
    phases.push_back({"rule edit and its evaluation", elapsedMs(timer), probe.end(), ""});

    // 5. "Add to Cleanup" on the rule's finding of 100,000 files, clicked as
    // a user does, until the queue has taken them in.
    model->toggleSelection(model->autopilotFindings().at(0));
    view.syncNow();
    settle(200);
    auto* addToCleanup = view.findChild<QPushButton*>(QStringLiteral("addToCleanupButton"));
    auto* moveToTrash = view.findChild<QPushButton*>(QStringLiteral("moveToTrashButton"));
    if (addToCleanup == nullptr || moveToTrash == nullptr) return 1;
    probe.begin();
    timer.restart();
    addToCleanup->click();
    if (!waitUntil([&app] { return !app->cleanup().queue().empty() && !app->cleanup().isTakingIn(); })) return 1;
    const double addMs = elapsedMs(timer);
    settle(300);
    phases.push_back({"Add to Cleanup of the rule's matches", addMs, probe.end(),
                      std::to_string(app->cleanup().queue().size()) + " queued"});

    // 6. "Move to Trash" on the same finding, clicked as a user does, on the
    // real Trash road; then the screen refreshes.
    model->toggleSelection(model->autopilotFindings().at(0));
    view.syncNow();
    settle(200);
    probe.begin();
    timer.restart();
    moveToTrash->click();
    if (!waitUntil([&] { return !model->isPerformingAction() && landed(); })) return 1;
    const double trashMs = elapsedMs(timer);
    settle(300);
    phases.push_back({"Move to Trash of the rule's matches, real moves", trashMs, probe.end(),
                      std::to_string(*moved) + " moved, " + std::to_string(app->cleanup().queue().size()) +
                          " left queued"});

    printTable(phases, markdown);
    return 0;
}
