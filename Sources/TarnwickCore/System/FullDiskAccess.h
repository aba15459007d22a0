// FullDiskAccess: the status of the permission to read every folder, its
// user-facing explanation, the way to the settings where it is granted, and
// whether a grant has been taken away.
//
// Linux has no per-application privacy gate: the status is always `granted`,
// and folders closed by ordinary permissions are reported by each scan as
// inaccessible. The probe of protected locations stays available as `probe`
// for callers (and tests) that pass their own locations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Whether the permission is granted. The raw values are stored in the settings.
enum class FullDiskAccessStatus {
    granted,  // "granted": a protected location could be opened
    denied,   // "denied": protected locations exist but none could be opened
    unknown,  // "unknown": no probe location exists, so nothing could be tested
};

// "granted", "denied" or "unknown".
[[nodiscard]] std::string_view rawValue(FullDiskAccessStatus status);

// The status with that raw value, compared exactly (so "Granted" gives none).
[[nodiscard]] std::optional<FullDiskAccessStatus> fullDiskAccessStatus(std::string_view rawValue);

// The permission functions. Stateless; any thread.
namespace FullDiskAccess {

// The address of the privacy settings where the permission is granted, kept for
// the stored form; nothing on Linux opens it.
[[nodiscard]] std::string_view settingsURL();

// The protected locations of the permission, in probing order, with `home` (the
// user's home folder) in front of the per-user ones. None of them exists on Linux.
[[nodiscard]] std::vector<std::string> probePaths(std::string_view home);

// Probes `paths` in order: the first one that exists (examined without following
// a final link) and opens for reading (a folder as a directory stream) answers
// `granted` at once; when some existed and none opened, `denied`; when none
// existed, `unknown`. Never fails; every descriptor opened is closed at once.
[[nodiscard]] FullDiskAccessStatus probe(const std::vector<std::string>& paths);

// The current status: `granted` on Linux, which has no such gate.
[[nodiscard]] FullDiskAccessStatus status();

// Whether `status()` is `granted`.
[[nodiscard]] bool isGranted();

// Opens the settings where the permission is granted and answers whether that
// worked: always false on Linux, which has no such settings.
[[nodiscard]] bool openSystemSettings();

// The user-facing explanation of a status.
[[nodiscard]] std::string_view explanation(FullDiskAccessStatus status);

}  // namespace FullDiskAccess

namespace FullDiskAccessTransition {

// True exactly when the previous status was `granted` and the current one is not;
// false without a previous status.
[[nodiscard]] bool wasRevoked(std::optional<FullDiskAccessStatus> previous,
                              FullDiskAccessStatus current);

}  // namespace FullDiskAccessTransition

}  // namespace tarnwick
