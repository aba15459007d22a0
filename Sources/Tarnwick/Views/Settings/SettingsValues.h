// SettingsValues: how the Settings window reads and shows the stored settings:
// the keys its controls bind with their declared defaults, the readings that
// fall back to those defaults, the whole-unit size conversions, the low-disk
// threshold in gigabytes and the version texts.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick {

class SettingsStore;

namespace settingskeys {
inline constexpr std::string_view theme = "com.tarnwick.theme";
inline constexpr std::string_view sizeMode = "com.tarnwick.sizeMode";
inline constexpr std::string_view treemapDepth = "com.tarnwick.treemapDepth";
inline constexpr std::string_view showLabels = "com.tarnwick.showLabels";
inline constexpr std::string_view colorMode = "com.tarnwick.colorMode";
inline constexpr std::string_view showHiddenFiles = "com.tarnwick.showHiddenFiles";
inline constexpr std::string_view crossFilesystemBoundaries = "com.tarnwick.crossFilesystemBoundaries";
inline constexpr std::string_view descendIntoPackages = "com.tarnwick.descendIntoPackages";
inline constexpr std::string_view scanExclusions = "com.tarnwick.scanExclusions";
inline constexpr std::string_view confirmBeforeTrash = "com.tarnwick.confirmBeforeTrash";
inline constexpr std::string_view duplicateMinimumSizeBytes = "com.tarnwick.duplicateMinimumSizeBytes";
inline constexpr std::string_view largeFileThresholdBytes = "com.tarnwick.largeFileThresholdBytes";
inline constexpr std::string_view lowDiskAlertsEnabled = "com.tarnwick.lowDiskAlertsEnabled";
inline constexpr std::string_view lowDiskAlertThresholdBytes = "com.tarnwick.lowDiskAlertThresholdBytes";
inline constexpr std::string_view snapshotCadence = "com.tarnwick.snapshotCadence";
inline constexpr std::string_view snapshotScheduleRoot = "com.tarnwick.snapshotScheduleRoot";
inline constexpr std::string_view showMenuBarItem = "tw.showMenuBarItem";
inline constexpr std::string_view globalShortcutEnabled = "tw.globalShortcutEnabled";
}  // namespace settingskeys

// One key a Settings control binds, with the default the control declares:
// the value the settings store registers for it, or, for a key the store
// registers nothing for, the control's own.
struct SettingsBinding {
    std::string_view key;
    nlohmann::json declaredDefault;
    bool registered = true;  // whether the store registers a default for it
};

// Every key bound by a Settings control, in tab order.
std::span<const SettingsBinding> settingsBindings();

// The declared default of `key`; null for a key no control binds.
nlohmann::json declaredDefault(std::string_view key);

// What a control bound to `key` shows: the store's value when present, else
// the declared default.
nlohmann::json boundValue(const SettingsStore& store, std::string_view key);
// The same read as a Boolean, an integer or a text, with the store's lenient
// readings (SettingsStore::boolValue and the like).
bool boundBool(const SettingsStore& store, std::string_view key);
std::int64_t boundInteger(const SettingsStore& store, std::string_view key);
std::string boundString(const SettingsStore& store, std::string_view key);

inline constexpr std::int64_t kBytesPerMB = 1'000'000;
inline constexpr std::int64_t kBytesPerGB = 1'000'000'000;

// `bytes` in whole decimal units of `unitBytes`, truncated toward zero.
std::int64_t wholeUnits(std::int64_t bytes, std::int64_t unitBytes);
// `units` × `unitBytes`, held in the 64-bit range.
std::int64_t unitsToBytes(std::int64_t units, std::int64_t unitBytes);

// The low-disk threshold as the stepper shows it: 1 below 2,000,000,000
// bytes (zero and negative counts included), else the whole gigabytes, at
// most 500.
std::int64_t lowDiskThresholdGB(std::int64_t bytes);
// The bytes stored for `gigabytes`: clamped to 1 ... 500, times 10^9.
std::int64_t lowDiskThresholdBytes(std::int64_t gigabytes);

// The version of the build as its texts show it, from the project version
// ("0.1.0", "1.2.3.45"): major.minor.patch (a missing or unreadable part
// reads 0), then " (", the fourth part when there is one else "1", ")".
QString versionText(const QString& projectVersion);
// "Current version: " + versionText.
QString currentVersionLine(const QString& projectVersion);
// "Version " + versionText.
QString aboutVersionLine(const QString& projectVersion);

}  // namespace tarnwick
