// Which running processes belong to an installed application.
//
// An application bundle's processes are those whose executable lies in the
// bundle. An AppImage runs from an image mounted elsewhere, so its processes
// are those started with APPIMAGE=<the file's path> in their environment (the
// AppImage runtime sets it for everything the application starts), or whose
// executable is the file itself. A Flatpak application's processes run in a
// sandbox whose root holds ".flatpak-info", an ini file whose [Application]
// name is the application's id.
//
// The process table is read through `ProcessReader`, whose members default to
// /proc (ProcessTable.h), so tests can answer from fixtures. Any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickCore/Reclaim/InstalledApplications.h"

namespace tarnwick {

// What the rule reads of one process. Members left empty read `procRoot`.
struct ProcessReader {
    std::string procRoot = "/proc";
    // The executable, without " (deleted)".
    std::function<std::optional<std::string>(pid_t)> executable;
    // One variable of the environment the process started with.
    std::function<std::optional<std::string>(pid_t, std::string_view)> environmentValue;
    // The ".flatpak-info" text in the process's root folder.
    std::function<std::optional<std::string>(pid_t)> flatpakInfo;
};

// Whether process `pid` runs `app` by the rule of its kind (above). Paths are
// compared as written and with their links resolved. Reads the process table.
[[nodiscard]] bool processRunsApplication(pid_t pid, const InstalledApp& app,
                                          const ProcessReader& reader = {});

}  // namespace tarnwick
