// ApplicationsModel's uninstall in progress: what the model's two source
// files (the list and plan, and the uninstall) share. Only they include it.
#pragma once

#include <cstdint>
#include <vector>

#include "Tarnwick/Models/ApplicationsModel.h"

namespace tarnwick {

// The uninstall in progress.
struct ApplicationsModel::UninstallRun {
    std::uint64_t serial = 0;
    InstalledApp app;
    AppUninstallPlan plan;             // the plan as it stood at the start
    std::vector<LeftoverItem> items;   // the checked items then, in plan order
    std::vector<FileURL> urls;
    bool removesBundle = false;
    bool forced = false;               // SIGKILL was sent
    Date deadline{};
};

}  // namespace tarnwick
