// AppSettings: the engine's typed view of the application's settings, with
// their registered defaults, reading rules and clamps, the scan options that
// follow from them, a reset, and the user's cleanup rules; and the one home of
// every key the Settings window binds (`settingskeys`), with the default its
// control shows and the reading it shows (`boundValue`).
//
// Every setting lives in the settings store (SettingsStore.h) under
// "com.tarnwick." + its name; the tray item and the global shortcut, which
// belong to the application alone, under "tw." + theirs. Nothing is held here: every getter reads the
// store and every setter writes it at once, so a value written through one
// `AppSettings` (or by another program) is seen by the next read through any
// other. See docs/settings-format.md for the stored forms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

// Every theme in declaration order: system, light, dark.
inline constexpr auto kAllAppThemes = allCases<AppTheme>();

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
    static constexpr std::size_t kKeyCount = caseCount<Key>;

    // The keys in their order.
    static const std::array<Key, kKeyCount>& allKeys();
    // The stored key: "com.tarnwick." + the case name ("com.tarnwick.theme").
    static constexpr std::string_view storedKey(Key key) { return kStoredKeys[caseIndex(key)].stored; }
    static std::string keyString(Key key) { return std::string(storedKey(key)); }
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
    // The stored text; absent removes the key. This and the other two notes
    // the program keeps for itself (`lastKnownFullDiskAccessStatus`,
    // `lastScheduledSnapshotAt`) are bookkeeping: they never replace a
    // settings file the store could not read (SettingsStore::Origin).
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

    // Two settings of the application itself, outside "com.tarnwick." and
    // outside `Key` (a reset keeps them; nothing registers their defaults):
    // whether the tray item is shown, and whether the global shortcut for
    // Quick Search is on.
    static constexpr std::string_view kShowMenuBarItemKey = "tw.showMenuBarItem";
    static constexpr bool kDefaultShowMenuBarItem = true;
    static constexpr std::string_view kGlobalShortcutEnabledKey = "tw.globalShortcutEnabled";
    static constexpr bool kDefaultGlobalShortcutEnabled = false;

  private:
    struct StoredKey {
        Key key;
        std::string_view stored;
    };
    // One row per key, in declaration order (checked below).
    static constexpr std::array<StoredKey, kKeyCount> kStoredKeys = {{
        {Key::theme, "com.tarnwick.theme"},
        {Key::sizeMode, "com.tarnwick.sizeMode"},
        {Key::scanExclusions, "com.tarnwick.scanExclusions"},
        {Key::treemapDepth, "com.tarnwick.treemapDepth"},
        {Key::treemapPadding, "com.tarnwick.treemapPadding"},
        {Key::showLabels, "com.tarnwick.showLabels"},
        {Key::colorMode, "com.tarnwick.colorMode"},
        {Key::showHiddenFiles, "com.tarnwick.showHiddenFiles"},
        {Key::crossFilesystemBoundaries, "com.tarnwick.crossFilesystemBoundaries"},
        {Key::deduplicateHardlinks, "com.tarnwick.deduplicateHardlinks"},
        {Key::descendIntoPackages, "com.tarnwick.descendIntoPackages"},
        {Key::confirmBeforeTrash, "com.tarnwick.confirmBeforeTrash"},
        {Key::lastScanPath, "com.tarnwick.lastScanPath"},
        {Key::spaceMonitorInterval, "com.tarnwick.spaceMonitorInterval"},
        {Key::hasCompletedOnboarding, "com.tarnwick.hasCompletedOnboarding"},
        {Key::fullDiskAccessPromptShown, "com.tarnwick.fullDiskAccessPromptShown"},
        {Key::largeFileThresholdBytes, "com.tarnwick.largeFileThresholdBytes"},
        {Key::duplicateMinimumSizeBytes, "com.tarnwick.duplicateMinimumSizeBytes"},
        {Key::lastKnownFullDiskAccessStatus, "com.tarnwick.lastKnownFullDiskAccessStatus"},
        {Key::lowDiskAlertsEnabled, "com.tarnwick.lowDiskAlertsEnabled"},
        {Key::lowDiskAlertThresholdBytes, "com.tarnwick.lowDiskAlertThresholdBytes"},
        {Key::snapshotCadence, "com.tarnwick.snapshotCadence"},
        {Key::snapshotScheduleRoot, "com.tarnwick.snapshotScheduleRoot"},
        {Key::lastScheduledSnapshotAt, "com.tarnwick.lastScheduledSnapshotAt"},
        {Key::cleanupRules, "com.tarnwick.cleanupRules"},
    }};
    static_assert(hasOneRowPerCase(kStoredKeys, &StoredKey::key));


    bool hasValue(Key key) const;
    void write(Key key, nlohmann::json value,
               SettingsStore::Origin origin = SettingsStore::Origin::user) const;
    void erase(Key key, SettingsStore::Origin origin = SettingsStore::Origin::user) const;

    std::shared_ptr<SettingsStore> store_;
};

// ---------------------------------------------------------------------------
// The keys the Settings window binds

// The stored key of each setting a Settings control binds, by the names the
// settings tabs use.
namespace settingskeys {
using Key = AppSettings::Key;
inline constexpr std::string_view theme = AppSettings::storedKey(Key::theme);
inline constexpr std::string_view sizeMode = AppSettings::storedKey(Key::sizeMode);
inline constexpr std::string_view treemapDepth = AppSettings::storedKey(Key::treemapDepth);
inline constexpr std::string_view showLabels = AppSettings::storedKey(Key::showLabels);
inline constexpr std::string_view colorMode = AppSettings::storedKey(Key::colorMode);
inline constexpr std::string_view showHiddenFiles = AppSettings::storedKey(Key::showHiddenFiles);
inline constexpr std::string_view crossFilesystemBoundaries = AppSettings::storedKey(Key::crossFilesystemBoundaries);
inline constexpr std::string_view descendIntoPackages = AppSettings::storedKey(Key::descendIntoPackages);
inline constexpr std::string_view scanExclusions = AppSettings::storedKey(Key::scanExclusions);
inline constexpr std::string_view confirmBeforeTrash = AppSettings::storedKey(Key::confirmBeforeTrash);
inline constexpr std::string_view duplicateMinimumSizeBytes = AppSettings::storedKey(Key::duplicateMinimumSizeBytes);
inline constexpr std::string_view largeFileThresholdBytes = AppSettings::storedKey(Key::largeFileThresholdBytes);
inline constexpr std::string_view lowDiskAlertsEnabled = AppSettings::storedKey(Key::lowDiskAlertsEnabled);
inline constexpr std::string_view lowDiskAlertThresholdBytes = AppSettings::storedKey(Key::lowDiskAlertThresholdBytes);
inline constexpr std::string_view snapshotCadence = AppSettings::storedKey(Key::snapshotCadence);
inline constexpr std::string_view snapshotScheduleRoot = AppSettings::storedKey(Key::snapshotScheduleRoot);
inline constexpr std::string_view showMenuBarItem = AppSettings::kShowMenuBarItemKey;
inline constexpr std::string_view globalShortcutEnabled = AppSettings::kGlobalShortcutEnabledKey;
}  // namespace settingskeys

// One key a Settings control binds, with the default the control declares:
// the value the settings store registers for it (`registrationDefaults`),
// or, for a key the store registers nothing for, the control's own.
struct SettingsBinding {
    std::string_view key;
    nlohmann::json declaredDefault;
    bool registered = true;  // whether the store registers a default for it
};

// Every key bound by a Settings control, in tab order. Built once; any thread.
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

}  // namespace tarnwick
