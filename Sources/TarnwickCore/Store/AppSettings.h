// AppSettings: the engine's typed view of the application's settings, with
// their registered defaults, reading rules and clamps, the scan options that
// follow from them, a reset, and the user's cleanup rules.
//
// Every setting lives in the settings store (SettingsStore.h) under
// "com.tarnwick." + its name. Nothing is held here: every getter reads the
// store and every setter writes it at once, so a value written through one
// `AppSettings` (or by another program) is seen by the next read through any
// other. See docs/settings-format.md for the stored forms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Store/CleanupRule.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/System/FullDiskAccess.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Store/SnapshotSchedule.h"
#include "TarnwickCore/Layout/TreemapLayout.h"

namespace tarnwick {

// The application's appearance; stored as its raw value.
enum class AppTheme { system, light, dark };

// The three themes in the order system, light, dark.
inline constexpr std::array<AppTheme, 3> kAllAppThemes = {AppTheme::system, AppTheme::light,
                                                          AppTheme::dark};

// "system", "light" or "dark".
std::string_view rawValue(AppTheme theme);
// The theme whose raw value is exactly `raw` (case-sensitive); absent otherwise.
std::optional<AppTheme> appThemeFromRawValue(std::string_view raw);
// "Match System", "Light" or "Dark".
std::string_view displayName(AppTheme theme);

// Typed settings over a shared store. Copies share the store. Any thread (the
// store is thread-safe); getters never fail, setters write at once and report
// nothing (a failed write leaves the old value).
class AppSettings {
  public:
    // The 25 settings, in this order.
    enum class Key {
        theme,
        sizeMode,
        scanExclusions,
        treemapDepth,
        treemapPadding,
        showLabels,
        colorMode,
        showHiddenFiles,
        crossFilesystemBoundaries,
        deduplicateHardlinks,
        descendIntoPackages,
        confirmBeforeTrash,
        lastScanPath,
        spaceMonitorInterval,
        hasCompletedOnboarding,
        fullDiskAccessPromptShown,
        largeFileThresholdBytes,
        duplicateMinimumSizeBytes,
        lastKnownFullDiskAccessStatus,
        lowDiskAlertsEnabled,
        lowDiskAlertThresholdBytes,
        snapshotCadence,
        snapshotScheduleRoot,
        lastScheduledSnapshotAt,
        cleanupRules,
    };
    static constexpr std::size_t kKeyCount = 25;

    // The keys in their order.
    static const std::array<Key, kKeyCount>& allKeys();
    // The stored key: "com.tarnwick." + the case name ("com.tarnwick.theme").
    static std::string keyString(Key key);
    // The key whose stored text is exactly `text`; absent for any other text.
    static std::optional<Key> keyFromString(std::string_view text);

    static constexpr std::int64_t kDefaultTreemapDepth = 4;
    static constexpr std::string_view kDefaultColorMode = "category";
    static constexpr std::int64_t kDefaultLowDiskAlertThresholdBytes = 10'000'000'000;
    static constexpr std::int64_t kMinimumLowDiskAlertThresholdBytes = 1'000'000'000;
    static constexpr std::int64_t kMaximumLowDiskAlertThresholdBytes = 500'000'000'000;
    static constexpr double kMinimumSpaceMonitorInterval = 0.5;

    // The 20 registered defaults, keyed by stored key. Built once; any thread.
    static const nlohmann::json::object_t& registrationDefaults();

    // Settings over `store` (never null). With `registerDefaults` the
    // registration defaults are registered with the store (again on every
    // call, which changes nothing).
    explicit AppSettings(std::shared_ptr<SettingsStore> store, bool registerDefaults = true);

    const std::shared_ptr<SettingsStore>& store() const { return store_; }

    // The stored text when it names a theme, else `system`.
    AppTheme theme() const;
    void setTheme(AppTheme value);
    // The stored text when it names a size mode, else allocated (sizes on disk).
    SizeMode sizeMode() const;
    void setSizeMode(SizeMode value);
    // The stored list of texts, as typed; empty when absent or not a text list.
    std::vector<std::string> scanExclusions() const;
    void setScanExclusions(const std::vector<std::string>& value);
    // 4 when there is no value at all; else the integer reading within 2 ... 8
    // (the stepper's range).
    std::int64_t treemapDepth() const;
    // Stores a negative depth as 0.
    void setTreemapDepth(std::int64_t value);
    // The double reading within 0 ... 16; 1 for a NaN.
    double treemapPadding() const;
    void setTreemapPadding(double value);
    // The stored Boolean; true when absent or not a Boolean.
    bool showLabels() const;
    void setShowLabels(bool value);
    // The stored text (whether or not it names a colour mode); "category" when
    // there is no value; other kinds read as "category" too.
    std::string colorModeRawValue() const;
    void setColorModeRawValue(const std::string& value);
    // Boolean readings.
    bool showHiddenFiles() const;
    void setShowHiddenFiles(bool value);
    bool crossFilesystemBoundaries() const;
    void setCrossFilesystemBoundaries(bool value);
    bool deduplicateHardlinks() const;
    void setDeduplicateHardlinks(bool value);
    bool descendIntoPackages() const;
    void setDescendIntoPackages(bool value);
    // False only for a stored JSON false; anything else (null, 0, "no", ...)
    // reads true, so that no odd value removes the question.
    bool confirmBeforeTrash() const;
    void setConfirmBeforeTrash(bool value);
    // The stored text; absent removes the key.
    std::optional<std::string> lastScanPath() const;
    void setLastScanPath(const std::optional<std::string>& value);
    // Seconds: the double reading within 0.5 ... 3600 (0.5 for a NaN);
    // stored unclamped.
    double spaceMonitorInterval() const;
    void setSpaceMonitorInterval(double value);
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool value);
    bool fullDiskAccessPromptShown() const;
    void setFullDiskAccessPromptShown(bool value);
    // 50,000,000 when there is no value at all or its integer reading is 0
    // or below; else the integer reading within 10 MB ... 5,000 MB.
    std::int64_t largeFileThresholdBytes() const;
    void setLargeFileThresholdBytes(std::int64_t value);
    // 1,000,000 when there is no value at all; else the integer reading
    // within 1 MB ... 1,000 MB.
    std::int64_t duplicateMinimumSizeBytes() const;
    void setDuplicateMinimumSizeBytes(std::int64_t value);
    // The stored text when it is "granted", "denied" or "unknown"; absent for
    // any other value. Absent removes the key.
    std::optional<FullDiskAccessStatus> lastKnownFullDiskAccessStatus() const;
    void setLastKnownFullDiskAccessStatus(const std::optional<FullDiskAccessStatus>& value);
    bool lowDiskAlertsEnabled() const;
    void setLowDiskAlertsEnabled(bool value);
    // 10,000,000,000 when there is no value at all; else the integer reading
    // clamped to 1,000,000,000 ... 500,000,000,000. Written clamped likewise.
    std::int64_t lowDiskAlertThresholdBytes() const;
    void setLowDiskAlertThresholdBytes(std::int64_t value);
    // The stored text when it names a cadence, else off.
    SnapshotCadence snapshotCadence() const;
    void setSnapshotCadence(SnapshotCadence value);
    // The stored text; absent for no value or an empty text. Absent or an
    // empty text removes the key.
    std::optional<std::string> snapshotScheduleRoot() const;
    void setSnapshotScheduleRoot(const std::optional<std::string>& value);
    // Absent when there is no value at all; else the double reading as
    // seconds since 1970-01-01 UTC. Stored as that double; absent removes it.
    std::optional<Date> lastScheduledSnapshotAt() const;
    void setLastScheduledSnapshotAt(const std::optional<Date>& value);
    // The stored rules (a JSON array, see CleanupRule::rulesFromStoredValue);
    // the three presets when absent or when any rule does not decode (the
    // stored value is then left as it is until the next write).
    std::vector<CleanupRule> cleanupRules() const;
    void setCleanupRules(const std::vector<CleanupRule>& value);

    // The options of a scan the user starts: the three Boolean settings of the
    // same names; `excludedPaths` the exclusions normalized (blank ones
    // dropped, white space trimmed, "~" expanded against `home`, trailing "/"
    // removed; the stored list stays as typed); no excluded names; hidden
    // entries kept (the caller applies `showHiddenFiles`); system exclusions
    // applied; no depth limit; the scanner's own worker count; progress every
    // 0.1 s.
    ScanOptions scanOptions(std::string_view home) const;
    // Typed exclusions in the scanner's form, as `scanOptions` puts them:
    // blank ones dropped, white space trimmed, "~" expanded against `home`,
    // trailing "/" removed. Any thread.
    static StringSet excludedPaths(const std::vector<std::string>& exclusions,
                                   std::string_view home);
    // The same with the current user's home folder.
    ScanOptions scanOptions() const;

    // The default treemap configuration with `padding` from the
    // `treemapPadding` reading, `maximumDepth` from `treemapDepth()` and
    // `sizeMode` from `sizeMode()`; every other field keeps its default.
    TreemapConfiguration treemapConfiguration() const;

    // Removes all 25 keys from the store in one write (registered defaults
    // stay, so every setting then reads as a fresh store's).
    void reset();

  private:
    bool hasValue(Key key) const;
    void write(Key key, nlohmann::json value) const;
    void erase(Key key) const;

    std::shared_ptr<SettingsStore> store_;
};

}  // namespace tarnwick
