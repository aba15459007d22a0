// VisualizationParts: what the visualizations read and call of the running
// application: the place in the tree (the navigation, with its hover and
// highlight index), the window's switches (the settings mirrors), the cleanup
// queue, the scan road, the environment, the naming and sizing rule, the
// clock, the Trash action and the link index builds. The wiring builds one; each view keeps a copy,
// so a view never needs the whole application model. The parts must outlive
// the views. GUI thread.
#pragma once

#include <functional>
#include <memory>

#include "Tarnwick/Models/NodeMeasure.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class CleanupQueue;
class Clock;
class EnvironmentModel;
class LinkIndexBuilds;
class NavigationModel;
class ScanRoad;
class SettingsMirrors;

struct VisualizationParts {
    NavigationModel& navigation;
    SettingsMirrors& mirrors;
    CleanupQueue& cleanup;
    ScanRoad& scanRoad;
    EnvironmentModel& environment;
    // Names and sizes nodes over the mirrors, the queue and the environment.
    NodeMeasure measure;
    // Time for the hover card and the table's dates (the model's clock).
    std::shared_ptr<Clock> clock;
    // Moves a node to the Trash, asking first: the model's `AppModel::trash`
    // (Views/Shell/WorkspacePages.cpp points it there), which asks and then
    // moves through `AppModel::Services::trashAction`, the session's
    // `FileActions::moveToTrash`.
    std::function<void(const NodeRef&)> trash;
    // Where a view asks for a tree's link index without waiting for it (the
    // model's `AppModel::linkIndexBuilds`).
    LinkIndexBuilds& linkIndexBuilds;
};

}  // namespace tarnwick
