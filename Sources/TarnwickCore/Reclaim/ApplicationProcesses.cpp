/*
 * Decides whether a process belongs to an installed application by comparing what the
 * application's kind calls for: executable path, APPIMAGE variable or sandbox info file. Each
 * value comes from the reader's callback if one is set, otherwise from `procRoot`; an absent value
 * never matches.
 */
#include "TarnwickCore/Reclaim/ApplicationProcesses.h"

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/ProcessTable.h"
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"

namespace tarnwick {

namespace {

std::optional<std::string> executableOf(pid_t pid, const ProcessReader& reader) {
    return reader.executable ? reader.executable(pid) : platform::processExecutable(pid, reader.procRoot);
}

// Only the application's path is resolved beforehand; the candidate is compared as reported, so it
// must equal one of the two spellings exactly.
bool samePath(const std::string& candidate, const std::string& path, const std::string& resolved) {
    return candidate == path || candidate == resolved;
}

}  // namespace

bool processRunsApplication(pid_t pid, const InstalledApp& app, const ProcessReader& reader) {
    switch (app.kind) {
        case ApplicationKind::bundle: {
            const std::optional<std::string> executable = executableOf(pid, reader);
            return executable && platform::pathIsAtOrUnder(*executable, canonicalPath(app.path));
        }
        case ApplicationKind::appImage: {
            const std::string resolved = canonicalPath(app.path);
            const std::optional<std::string> image =
                reader.environmentValue ? reader.environmentValue(pid, "APPIMAGE")
                                        : platform::processEnvironmentValue(pid, "APPIMAGE", reader.procRoot);
            // A missing or different value does not settle the answer: the executable is still
            // compared below.
            if (image && samePath(*image, app.path, resolved)) return true;
            const std::optional<std::string> executable = executableOf(pid, reader);
            return executable && samePath(*executable, app.path, resolved);
        }
        case ApplicationKind::flatpak: {
            // Without this check, an empty id would match an info file whose name is empty.
            if (!app.bundleIdentifier || app.bundleIdentifier->empty()) return false;
            const std::optional<std::string> info =
                reader.flatpakInfo ? reader.flatpakInfo(pid)
                                   : platform::processRootFile(pid, ".flatpak-info", reader.procRoot);
            return info && Flatpak::iniValue(*info, "Application", "name") == *app.bundleIdentifier;
        }
    }
    return false;
}

}  // namespace tarnwick
