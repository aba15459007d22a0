#include "Tarnwick/Models/ScreenModels.h"

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Models/SystemMonitorModel.h"

namespace tarnwick {

ScreenModels::ScreenModels(AppModel& app, ScreenModelFactories factories)
    : app_(app), factories_(std::move(factories)) {}

namespace {

ScreenModel* makeSpaceSavers(AppModel& app) {
    SpaceSaversModel::Services services;
    services.clock = app.clock();
    services.presenter = app.services().presenter;
    // Every move joins the shown tree's removed set, which each refresh
    // reads, so that no figure built from the tree counts a moved item.
    services.trashAction = app.screenTrashAction();
    // Emptying from the Trash card takes the sidebar's road: what it deleted
    // leaves the tree too, and the window tells it.
    services.emptyTrashAction = app.screenEmptyTrashAction();
    services.homeTrash = app.services().spaceSaversTrash;
    services.linkIndexBuilds = app.services().linkIndexBuilds;
    services.removedNodes = [cleanup = QPointer<CleanupQueue>(&app.cleanup())] {
        return cleanup ? cleanup->removedNodesSnapshot() : RemovedNodes::Snapshot();
    };
    // Refresh sees an item put back from the Trash as there again, in the
    // tree as on the disk. The refresh then measures the Trash for its card:
    // the sidebar and the tray read it again beside it, so that the two
    // agree on one screen whatever changed the Trash meanwhile (a restore
    // tool, another program).
    services.takeBackReturned = [cleanup = QPointer<CleanupQueue>(&app.cleanup()),
                                 environment = QPointer<EnvironmentModel>(&app.environment())](
                                    std::function<void()> then) {
        auto taken = [environment, then = std::move(then)] {
            if (environment) environment->refreshTrashSummary();
            if (then) then();
        };
        if (cleanup) {
            cleanup->takeBackReturned(std::move(taken));
        } else {
            taken();
        }
    };
    return new SpaceSaversModel(AppSettings(app.services().settingsStore, true), std::move(services));
}

ScreenModel* makeDuplicates(AppModel& app) {
    DuplicatesModel::Services services;
    services.trashAction = app.screenGuardedTrashAction();
    // A new search sees what moved as a fresh scan would.
    services.removedNodes = [cleanup = QPointer<CleanupQueue>(&app.cleanup())] {
        return cleanup ? cleanup->removedNodesSnapshot() : RemovedNodes::Snapshot();
    };
    auto* model = new DuplicatesModel(app.settings(), std::move(services));
    // A file moved from any screen leaves the groups, also groups a search
    // delivers after the move.
    const auto leave = [model, cleanup = QPointer<CleanupQueue>(&app.cleanup())] {
        if (cleanup) model->leaveRemoved(cleanup->removedNodes());
    };
    QObject::connect(&app.cleanup(), &CleanupQueue::removedNodesChanged, model, leave);
    QObject::connect(model, &DuplicatesModel::groupsChanged, model, leave);
    // An emptying can leave a listed name its file's only one: its mark and
    // what the footer says it frees read the set again.
    QObject::connect(&app.cleanup(), &CleanupQueue::removedNodesChanged, model,
                     &DuplicatesModel::removedNodesChanged);
    return model;
}

ScreenModel* makeApplications(AppModel& app) {
    ApplicationsModel::Services services;
    services.clock = app.clock();
    services.presenter = app.services().presenter;
    services.trashAction = app.screenTrashAction();
    auto* model = new ApplicationsModel(std::move(services));
    // An AppImage or a leftover moved from any screen leaves the list and
    // the plan, also a list or a plan that lands after the move.
    const auto leave = [model, cleanup = QPointer<CleanupQueue>(&app.cleanup()),
                        road = QPointer<ScanRoad>(&app.scanRoad())] {
        if (cleanup && road) model->leaveRemoved(road->scanRoot(), cleanup->removedNodes());
    };
    QObject::connect(&app.cleanup(), &CleanupQueue::removedNodesChanged, model, leave);
    QObject::connect(model, &ApplicationsModel::appsChanged, model, leave);
    QObject::connect(model, &ApplicationsModel::planChanged, model, leave);
    return model;
}

ScreenModel* makeSnapshots(AppModel& app) {
    SnapshotsModel::Services services;
    services.directory = app.services().snapshotsDirectory;
    auto* model = new SnapshotsModel(std::move(services));
    model->setSizeMode(app.mirrors().sizeMode());
    // Every assignment of the size mode reaches the comparison, changed or not.
    QObject::connect(&app.mirrors(), &SettingsMirrors::sizeModeAssigned, model, &SnapshotsModel::setSizeMode);
    return model;
}

ScreenModel* makeMonitor(AppModel& app) {
    SystemMonitor::Services services;
    services.clock = app.clock();
    return new SystemMonitor(std::move(services));
}

// One row per tab, in the enumeration's order; null: the screen has no model
// of its own.
struct StandardScreen {
    WorkspaceTab tab;
    ScreenModel* (*make)(AppModel& app);
};
constexpr std::array<StandardScreen, kWorkspaceTabCount> kStandardScreens{{
    {WorkspaceTab::explore, nullptr},
    {WorkspaceTab::spaceSavers, &makeSpaceSavers},
    {WorkspaceTab::duplicates, &makeDuplicates},
    {WorkspaceTab::applications, &makeApplications},
    {WorkspaceTab::snapshots, &makeSnapshots},
    {WorkspaceTab::monitor, &makeMonitor},
}};
static_assert(hasOneRowPerCase(kStandardScreens, &StandardScreen::tab));

}  // namespace

ScreenModelFactories ScreenModels::standardFactories() {
    ScreenModelFactories table;
    for (const StandardScreen& row : kStandardScreens) {
        if (row.make != nullptr) table[index(row.tab)] = row.make;
    }
    return table;
}

void ScreenModels::setFactory(WorkspaceTab tab, ScreenModelFactory factory) {
    factories_[index(tab)] = std::move(factory);
}

void ScreenModels::install(WorkspaceTab tab, ScreenModel* model) {
    if (model != nullptr) model->setParent(&app_);
    models_[index(tab)] = model;
}

ScreenModel* ScreenModels::model(WorkspaceTab tab) {
    QPointer<ScreenModel>& slot = models_[index(tab)];
    if (!slot) {
        const ScreenModelFactory& make = factories_[index(tab)];
        if (!make) return nullptr;
        install(tab, make(app_));
    }
    return slot;
}

ScreenModel* ScreenModels::existing(WorkspaceTab tab) const { return models_[index(tab)]; }

void ScreenModels::stopWork(StopReason reason) {
    // A copy: a model's stop may make or drop another model.
    const auto models = models_;
    for (const QPointer<ScreenModel>& model : models) {
        if (model) model->stopWork(reason);
    }
}

}  // namespace tarnwick
