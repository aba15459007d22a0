/*
 * Converts the permission status to and from its stored strings, supplies its user-facing text,
 * and can derive a status by trying to open given paths. The current status is a constant that
 * does not consult the probe, and the granted check simply follows it. Revocation is judged by
 * comparing two statuses that the caller supplies, since nothing is remembered here.
 */
#include "TarnwickCore/System/FullDiskAccess.h"

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Platform/AccessProbe.h"

namespace tarnwick {

std::string_view rawValue(FullDiskAccessStatus status) {
    switch (status) {
        case FullDiskAccessStatus::granted:
            return "granted";
        case FullDiskAccessStatus::denied:
            return "denied";
        case FullDiskAccessStatus::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// These strings must stay in step with `rawValue`, or stored statuses no longer read back.
std::optional<FullDiskAccessStatus> fullDiskAccessStatus(std::string_view rawValue) {
    if (rawValue == "granted") return FullDiskAccessStatus::granted;
    if (rawValue == "denied") return FullDiskAccessStatus::denied;
    if (rawValue == "unknown") return FullDiskAccessStatus::unknown;
    return std::nullopt;
}

namespace FullDiskAccess {

std::string_view settingsURL() {
    return "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
}

// Joins by plain concatenation, so `home` should carry no trailing slash; an empty one yields
// paths such as "/Library/Mail".
std::vector<std::string> probePaths(std::string_view home) {
    const std::string base(home);
    return {"/Library/Application Support/com.apple.TCC/TCC.db",
            base + "/Library/Application Support/com.apple.TCC",
            base + "/Library/Safari/Bookmarks.plist", base + "/Library/Mail"};
}

FullDiskAccessStatus probe(const std::vector<std::string>& paths) {
    bool anyExisted = false;
    for (const std::string& path : paths) {
        const auto metadata = PathMetadata::lstat(path);
        // A path without metadata is no evidence either way, so it must not count towards
        // `denied`.
        if (!metadata) continue;
        anyExisted = true;
        const bool opened = metadata->isDirectory ? platform::canOpenDirectory(path)
                                                  : platform::canOpenForReading(path);
        if (opened) return FullDiskAccessStatus::granted;
    }
    // One missing path and one that exists but will not open give `denied`; an empty list gives
    // `unknown`.
    return anyExisted ? FullDiskAccessStatus::denied : FullDiskAccessStatus::unknown;
}

FullDiskAccessStatus status() {
    return FullDiskAccessStatus::granted;
}

bool isGranted() {
    return status() == FullDiskAccessStatus::granted;
}

bool openSystemSettings() {
    return false;
}

std::string_view explanation(FullDiskAccessStatus status) {
    switch (status) {
        case FullDiskAccessStatus::granted:
            return "Tarnwick can read every folder on this computer.";
        case FullDiskAccessStatus::denied:
            return "Tarnwick cannot read protected folders such as Mail, Messages and Safari "
                   "data. Scans will under-report those areas until you grant Full Disk Access.";
        case FullDiskAccessStatus::unknown:
            return "Tarnwick could not determine whether it has Full Disk Access.";
    }
    return "Tarnwick could not determine whether it has Full Disk Access.";
}

}  // namespace FullDiskAccess

namespace FullDiskAccessTransition {

// A change from `granted` to `unknown` counts too, not just one to `denied`. An empty `previous`
// never equals a status, so a first reading reports nothing.
bool wasRevoked(std::optional<FullDiskAccessStatus> previous, FullDiskAccessStatus current) {
    return previous == FullDiskAccessStatus::granted && current != FullDiskAccessStatus::granted;
}

}  // namespace FullDiskAccessTransition

}  // namespace tarnwick
