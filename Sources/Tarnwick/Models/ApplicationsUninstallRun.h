// The uninstall the Applications model has in progress; private to the
// model's source files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tarnwick/Models/ApplicationsModel.h"
#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// Between an application's name and what became of its removal in a banner.
inline const std::string kBannerDash = " \u2014 ";

struct ApplicationsModel::UninstallRun {
    std::uint64_t serial = 0;
    InstalledApp app;
    AppUninstallPlan plan;             // the plan as it stood at the start
    std::vector<LeftoverItem> items;   // the checked items then, in plan order
    std::vector<FileURL> urls;         // what goes to the Trash (never a Flatpak's own folder)
    bool removesBundle = false;
    bool forced = false;               // SIGKILL was sent
    Date deadline{};
};

}  // namespace tarnwick
