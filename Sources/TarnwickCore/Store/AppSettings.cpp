/*
 * Turns the entries of a key-value settings store into typed settings and writes typed values back
 * as JSON. The getters go to the shared store on each call and keep no copy, so a change made
 * through another holder of the store shows at the next read. Ranges are mostly enforced on
 * reading, because a stored number need not have come through a setter. Defaults come from two
 * places that must agree: the table the constructor can register with the store, and the fallbacks
 * inside some getters. That table also feeds the bindings at the end, whose functions read a store
 * directly by key, without the ranges of the getters.
 */
#include "TarnwickCore/Store/AppSettings.h"

#include <algorithm>
#include <cmath>

#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

// These texts are what setTheme() stores, so changing one makes settings already saved under the
// old text read as the system theme. The return after the switch serves a value outside the
// enumerators, such as one made by a cast.
std::string_view rawValue(AppTheme theme) {
    switch (theme) {
        case AppTheme::system:
            return "system";
        case AppTheme::light:
            return "light";
        case AppTheme::dark:
            return "dark";
    }
    return "system";
}

// Searches by comparing against rawValue(), so the two directions cannot drift apart. The match is
// exact: "dark" gives the dark theme, while "Dark" gives nothing.
std::optional<AppTheme> appThemeFromRawValue(std::string_view raw) {
    for (AppTheme theme : kAllAppThemes) {
        if (rawValue(theme) == raw) return theme;
    }
    return std::nullopt;
}

// The wording for people, kept apart from the stored text: "Match System" is not accepted by
// appThemeFromRawValue(), and a label can change without touching saved settings.
std::string_view displayName(AppTheme theme) {
    switch (theme) {
        case AppTheme::system:
            return "Match System";
        case AppTheme::light:
            return "Light";
        case AppTheme::dark:
            return "Dark";
    }
    return "Match System";
}

namespace {

using Key = AppSettings::Key;

// Serves both as the registered default and as the getter's fallback, and has to lie within the
// range below, or a registered default would be clamped to something else on reading.
constexpr std::int64_t kDefaultLargeFileThresholdBytes = 50'000'000;
constexpr std::int64_t kDefaultDuplicateMinimumSizeBytes = 1'000'000;

// The ranges of the settings' controls: a stored number is read within them,
// so that no odd or hostile value reaches arithmetic that would overflow.
constexpr std::int64_t kMinimumLargeFileThresholdBytes = 10'000'000;
// Larger than any 32-bit integer can hold, so the thresholds have to stay 64-bit throughout.
constexpr std::int64_t kMaximumLargeFileThresholdBytes = 5'000'000'000;
constexpr std::int64_t kMinimumDuplicateMinimumSizeBytes = 1'000'000;
constexpr std::int64_t kMaximumDuplicateMinimumSizeBytes = 1'000'000'000;
constexpr std::int64_t kMinimumTreemapDepth = 2;
constexpr std::int64_t kMaximumTreemapDepth = 8;
// Only the upper end is set here; the lower end is AppSettings::kMinimumSpaceMonitorInterval.
constexpr double kMaximumSpaceMonitorInterval = 3600;
// Used when the padding reads as NaN. The registered default is written separately as 1.0 in
// registrationDefaults(), so a change here has to be made there too.
constexpr double kDefaultTreemapPadding = 1.0;
constexpr double kMaximumTreemapPadding = 16.0;

// `value` within minimum ... maximum; `fallback` for a NaN, which no
// comparison places.
double clampedDouble(double value, double minimum, double maximum, double fallback) {
    if (std::isnan(value)) return fallback;
    // Infinities order normally and are clamped: positive infinity read as the padding becomes
    // 16.0.
    return std::clamp(value, minimum, maximum);
}

// Used by both the getter and the setter of the low-disk threshold, so an out-of-range number is
// neither stored by the setter nor returned by the getter.
std::int64_t clampedThreshold(std::int64_t value) {
    return std::clamp(value, AppSettings::kMinimumLowDiskAlertThresholdBytes,
                      AppSettings::kMaximumLowDiskAlertThresholdBytes);
}

}  // namespace

// Casts 0 up to kKeyCount - 1 to Key, which requires the enumerators to run from zero without gaps
// and kKeyCount to match them. With a count too small, reset() would leave the last settings
// behind. The array is built once, on first use.
const std::array<Key, AppSettings::kKeyCount>& AppSettings::allKeys() {
    static const std::array<Key, kKeyCount> keys = [] {
        std::array<Key, kKeyCount> result{};
        for (std::size_t index = 0; index < kKeyCount; ++index) {
            result[index] = static_cast<Key>(index);
        }
        return result;
    }();
    return keys;
}

// The whole stored name must match exactly; a name that is not in kStoredKeys gives nothing.
std::optional<Key> AppSettings::keyFromString(std::string_view text) {
    for (const StoredKey& row : kStoredKeys) {
        if (row.stored == text) return row.key;
    }
    return std::nullopt;
}

// Several getters, such as showHiddenFiles() and deduplicateHardlinks(), have no fallback of their
// own, so their default of true is stated only here. Keys such as lastScanPath, cleanupRules and
// snapshotScheduleRoot are left out on purpose of their getters, which give absence a meaning of
// its own.
const nlohmann::json::object_t& AppSettings::registrationDefaults() {
    static const nlohmann::json::object_t defaults = {
        {keyString(Key::theme), "system"},
        {keyString(Key::sizeMode), "allocated"},
        {keyString(Key::scanExclusions), nlohmann::json::array()},
        {keyString(Key::treemapDepth), kDefaultTreemapDepth},
        {keyString(Key::treemapPadding), 1.0},
        {keyString(Key::showLabels), true},
        {keyString(Key::colorMode), std::string(kDefaultColorMode)},
        {keyString(Key::showHiddenFiles), true},
        {keyString(Key::crossFilesystemBoundaries), false},
        {keyString(Key::deduplicateHardlinks), true},
        {keyString(Key::descendIntoPackages), true},
        {keyString(Key::confirmBeforeTrash), true},
        {keyString(Key::spaceMonitorInterval), 5.0},
        {keyString(Key::hasCompletedOnboarding), false},
        {keyString(Key::fullDiskAccessPromptShown), false},
        {keyString(Key::largeFileThresholdBytes), kDefaultLargeFileThresholdBytes},
        {keyString(Key::duplicateMinimumSizeBytes), kDefaultDuplicateMinimumSizeBytes},
        {keyString(Key::lowDiskAlertsEnabled), false},
        {keyString(Key::lowDiskAlertThresholdBytes), kDefaultLowDiskAlertThresholdBytes},
        {keyString(Key::snapshotCadence), "off"},
    };
    return defaults;
}

// The store must not be null, since it is used without a check. The body has to go through store_,
// because the parameter has already been moved from.
AppSettings::AppSettings(std::shared_ptr<SettingsStore> store, bool registerDefaults)
    : store_(std::move(store)) {
    if (registerDefaults) store_->registerDefaults(registrationDefaults());
}

// Tells an absent value from a stored zero, which integerValue() and doubleValue() cannot do with
// their plain number results. Getters with a fallback of their own ask this first.
bool AppSettings::hasValue(Key key) const {
    return store_->value(keyString(key)).has_value();
}

// The setters' common way into the store. It can be const because it changes the store behind the
// pointer, not this object. The origin separates settings the user chose from the program's own
// notes.
void AppSettings::write(Key key, nlohmann::json value, SettingsStore::Origin origin) const {
    // Setters report nothing; a failed write leaves the old value in place.
    store_->set(keyString(key), std::move(value), origin);
}

// Setters of optional values use this for "no value", so that absence in the store is the one form
// in which it is kept.
void AppSettings::erase(Key key, SettingsStore::Origin origin) const {
    store_->remove(keyString(key), origin);
}

// A missing text and an unknown one such as "sepia" both read as the system theme; the stored text
// itself is left as it is.
AppTheme AppSettings::theme() const {
    const auto text = store_->stringValue(keyString(Key::theme));
    return text ? appThemeFromRawValue(*text).value_or(AppTheme::system) : AppTheme::system;
}
void AppSettings::setTheme(AppTheme value) {
    write(Key::theme, std::string(rawValue(value)));
}

SizeMode AppSettings::sizeMode() const {
    const auto text = store_->stringValue(keyString(Key::sizeMode));
    return text ? sizeModeFromRawValue(*text).value_or(SizeMode::allocated) : SizeMode::allocated;
}
void AppSettings::setSizeMode(SizeMode value) {
    write(Key::sizeMode, std::string(rawValue(value)));
}

// Returns the entries as they were typed. Anything that compares paths should use excludedPaths(),
// which brings them into comparable form.
std::vector<std::string> AppSettings::scanExclusions() const {
    return store_->stringListValue(keyString(Key::scanExclusions))
        .value_or(std::vector<std::string>{});
}
void AppSettings::setScanExclusions(const std::vector<std::string>& value) {
    write(Key::scanExclusions, value);
}

// Absence is checked before clamping. A stored 0 then reads as 2 and a stored 20 as 8.
std::int64_t AppSettings::treemapDepth() const {
    if (!hasValue(Key::treemapDepth)) return kDefaultTreemapDepth;
    return std::clamp(store_->integerValue(keyString(Key::treemapDepth)), kMinimumTreemapDepth,
                      kMaximumTreemapDepth);
}
// Stops only negative numbers; the getter enforces the real range. Setting 1 stores 1 but reads
// back as 2, and setting 12 stores 12 but reads back as 8.
void AppSettings::setTreemapDepth(std::int64_t value) {
    write(Key::treemapDepth, std::max<std::int64_t>(0, value));
}

// A stored -3 reads as 0, 40 as 16.0 and NaN as 1.0. The setter stores its value unbounded, so
// this is where the range is kept.
double AppSettings::treemapPadding() const {
    return clampedDouble(store_->doubleValue(keyString(Key::treemapPadding)), 0, kMaximumTreemapPadding,
                         kDefaultTreemapPadding);
}
void AppSettings::setTreemapPadding(double value) {
    write(Key::treemapPadding, value);
}

// Accepts only a true JSON boolean. A stored number or text is ignored and labels stay on, which
// is stricter than the boolValue() reading used by most other switches.
bool AppSettings::showLabels() const {
    const auto stored = store_->value(keyString(Key::showLabels));
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}
void AppSettings::setShowLabels(bool value) {
    write(Key::showLabels, value);
}

// The text is passed on unchecked, so whoever interprets it has to cope with a name it does not
// know.
std::string AppSettings::colorModeRawValue() const {
    return store_->stringValue(keyString(Key::colorMode)).value_or(std::string(kDefaultColorMode));
}
void AppSettings::setColorModeRawValue(const std::string& value) {
    write(Key::colorMode, value);
}

bool AppSettings::showHiddenFiles() const {
    return store_->boolValue(keyString(Key::showHiddenFiles));
}
void AppSettings::setShowHiddenFiles(bool value) {
    write(Key::showHiddenFiles, value);
}

bool AppSettings::crossFilesystemBoundaries() const {
    return store_->boolValue(keyString(Key::crossFilesystemBoundaries));
}
void AppSettings::setCrossFilesystemBoundaries(bool value) {
    write(Key::crossFilesystemBoundaries, value);
}

bool AppSettings::deduplicateHardlinks() const {
    return store_->boolValue(keyString(Key::deduplicateHardlinks));
}
void AppSettings::setDeduplicateHardlinks(bool value) {
    write(Key::deduplicateHardlinks, value);
}

bool AppSettings::descendIntoPackages() const {
    return store_->boolValue(keyString(Key::descendIntoPackages));
}
void AppSettings::setDescendIntoPackages(bool value) {
    write(Key::descendIntoPackages, value);
}

bool AppSettings::confirmBeforeTrash() const {
    // The question before the Trash is a safeguard: only a stored false
    // turns it off, never a value that merely reads as false.
    const auto stored = store_->value(keyString(Key::confirmBeforeTrash));
    // A missing value, the number 0 and the text "false" all fail the inner test, so the question
    // is still asked.
    return !(stored && stored->is_boolean() && !stored->get<bool>());
}
void AppSettings::setConfirmBeforeTrash(bool value) {
    write(Key::confirmBeforeTrash, value);
}

// An empty path is returned as it is, unlike in snapshotScheduleRoot(), where empty counts as
// none.
std::optional<std::string> AppSettings::lastScanPath() const {
    return store_->stringValue(keyString(Key::lastScanPath));
}
void AppSettings::setLastScanPath(const std::optional<std::string>& value) {
    // The program's note of the last scan, not a setting the user chose.
    if (value) {
        write(Key::lastScanPath, *value, SettingsStore::Origin::bookkeeping);
    } else {
        erase(Key::lastScanPath, SettingsStore::Origin::bookkeeping);
    }
}

// A NaN falls back to the minimum, not to the registered 5.0. A stored 10000 reads as 3600.
double AppSettings::spaceMonitorInterval() const {
    const double stored = store_->doubleValue(keyString(Key::spaceMonitorInterval));
    return clampedDouble(stored, kMinimumSpaceMonitorInterval, kMaximumSpaceMonitorInterval,
                         kMinimumSpaceMonitorInterval);
}
void AppSettings::setSpaceMonitorInterval(double value) {
    write(Key::spaceMonitorInterval, value);
}

bool AppSettings::hasCompletedOnboarding() const {
    return store_->boolValue(keyString(Key::hasCompletedOnboarding));
}
void AppSettings::setHasCompletedOnboarding(bool value) {
    write(Key::hasCompletedOnboarding, value);
}

bool AppSettings::fullDiskAccessPromptShown() const {
    return store_->boolValue(keyString(Key::fullDiskAccessPromptShown));
}
void AppSettings::setFullDiskAccessPromptShown(bool value) {
    write(Key::fullDiskAccessPromptShown, value);
}

std::int64_t AppSettings::largeFileThresholdBytes() const {
    if (!hasValue(Key::largeFileThresholdBytes)) return kDefaultLargeFileThresholdBytes;
    // No threshold of 0 or below: it would offer every file as large.
    const std::int64_t stored = store_->integerValue(keyString(Key::largeFileThresholdBytes));
    // Zero and negative numbers count as unusable and give the default, while small positive ones
    // are raised to the minimum: -5 reads as 50,000,000 but 5 reads as 10,000,000.
    return stored > 0 ? std::clamp(stored, kMinimumLargeFileThresholdBytes, kMaximumLargeFileThresholdBytes)
                      : kDefaultLargeFileThresholdBytes;
}
void AppSettings::setLargeFileThresholdBytes(std::int64_t value) {
    write(Key::largeFileThresholdBytes, value);
}

// Needs no separate test for zero or negative numbers: the minimum equals the default, so clamping
// already gives 1,000,000 for them.
std::int64_t AppSettings::duplicateMinimumSizeBytes() const {
    if (!hasValue(Key::duplicateMinimumSizeBytes)) return kDefaultDuplicateMinimumSizeBytes;
    return std::clamp(store_->integerValue(keyString(Key::duplicateMinimumSizeBytes)),
                      kMinimumDuplicateMinimumSizeBytes, kMaximumDuplicateMinimumSizeBytes);
}
void AppSettings::setDuplicateMinimumSizeBytes(std::int64_t value) {
    write(Key::duplicateMinimumSizeBytes, value);
}

std::optional<FullDiskAccessStatus> AppSettings::lastKnownFullDiskAccessStatus() const {
    const auto text = store_->stringValue(keyString(Key::lastKnownFullDiskAccessStatus));
    if (!text) return std::nullopt;
    return fullDiskAccessStatus(*text);
}
// Recorded as bookkeeping, like the last scan path. Passing no status removes the key, and the
// getter then reports none.
void AppSettings::setLastKnownFullDiskAccessStatus(
    const std::optional<FullDiskAccessStatus>& value) {
    if (value) {
        write(Key::lastKnownFullDiskAccessStatus, std::string(rawValue(*value)), SettingsStore::Origin::bookkeeping);
    } else {
        erase(Key::lastKnownFullDiskAccessStatus, SettingsStore::Origin::bookkeeping);
    }
}

bool AppSettings::lowDiskAlertsEnabled() const {
    return store_->boolValue(keyString(Key::lowDiskAlertsEnabled));
}
void AppSettings::setLowDiskAlertsEnabled(bool value) {
    write(Key::lowDiskAlertsEnabled, value);
}

std::int64_t AppSettings::lowDiskAlertThresholdBytes() const {
    if (!hasValue(Key::lowDiskAlertThresholdBytes)) return kDefaultLowDiskAlertThresholdBytes;
    return clampedThreshold(store_->integerValue(keyString(Key::lowDiskAlertThresholdBytes)));
}
void AppSettings::setLowDiskAlertThresholdBytes(std::int64_t value) {
    // Clamps before storing, unlike the other two byte thresholds, so what is stored here matches
    // what the getter will return.
    write(Key::lowDiskAlertThresholdBytes, clampedThreshold(value));
}

// An absent or unrecognised text reads as off, so a damaged value cannot turn on a schedule.
SnapshotCadence AppSettings::snapshotCadence() const {
    const auto text = store_->stringValue(keyString(Key::snapshotCadence));
    return text ? snapshotCadenceFromRawValue(*text).value_or(SnapshotCadence::off)
                : SnapshotCadence::off;
}
void AppSettings::setSnapshotCadence(SnapshotCadence value) {
    write(Key::snapshotCadence, std::string(rawValue(value)));
}

// Empty text counts as no folder, in line with the binding table, which declares "" as this key's
// default.
std::optional<std::string> AppSettings::snapshotScheduleRoot() const {
    auto text = store_->stringValue(keyString(Key::snapshotScheduleRoot));
    if (text && text->empty()) return std::nullopt;
    return text;
}
// An empty path removes the key, so none and empty end up as the same stored state.
void AppSettings::setSnapshotScheduleRoot(const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        write(Key::snapshotScheduleRoot, *value);
    } else {
        erase(Key::snapshotScheduleRoot);
    }
}

std::optional<Date> AppSettings::lastScheduledSnapshotAt() const {
    // Without this check a missing value could not be told from a stored 0, which is a valid
    // moment, the Unix epoch.
    if (!hasValue(Key::lastScheduledSnapshotAt)) return std::nullopt;
    const double seconds = store_->doubleValue(keyString(Key::lastScheduledSnapshotAt));
    // A value beyond what a date holds would wrap around to some other date.
    return dateFromUnixSeconds(seconds);
}
void AppSettings::setLastScheduledSnapshotAt(const std::optional<Date>& value) {
    if (value) {
        // Stored as seconds with a fraction, so 1500 ms after the epoch becomes 1.5. For
        // present-day dates a double resolves about a quarter of a microsecond; finer parts do not
        // survive the round trip.
        write(Key::lastScheduledSnapshotAt, std::chrono::duration<double>(value->time_since_epoch()).count(),
              SettingsStore::Origin::bookkeeping);
    } else {
        erase(Key::lastScheduledSnapshotAt, SettingsStore::Origin::bookkeeping);
    }
}

// The presets stand in only while nothing is stored. A saved empty list is a present value and
// goes to rulesFromStoredValue(), so removing every rule differs from never having edited them.
std::vector<CleanupRule> AppSettings::cleanupRules() const {
    const auto stored = store_->value(keyString(Key::cleanupRules));
    if (!stored) return CleanupRule::presets();
    return CleanupRule::rulesFromStoredValue(*stored);
}
void AppSettings::setCleanupRules(const std::vector<CleanupRule>& value) {
    // Created as an array explicitly, because a default-constructed JSON value is null and an
    // empty rule list would then be stored as null instead of [].
    nlohmann::json array = nlohmann::json::array();
    for (const CleanupRule& rule : value) array.push_back(rule.toJson());
    write(Key::cleanupRules, std::move(array));
}

// Each entry is normalised, then expanded against the home folder, then turned into a path key.
// Entries that end up with the same key collapse into one, as the result is a set.
StringSet AppSettings::excludedPaths(const std::vector<std::string>& exclusions,
                                     std::string_view home) {
    StringSet paths;
    for (const std::string& typed : exclusions) {
        // Typed paths often carry blanks, a "~" or a trailing "/"; the scanner
        // compares exact paths, so they are put in its form here only.
        const auto location = CleanupRule::normalizedLocation(typed);
        // An entry that yields no location is skipped by itself; the remaining ones still apply.
        if (!location) continue;
        std::string path = PathUtil::normalizedPathKey(PathUtil::expand(*location, home));
        // Without a home folder "~" expands to nothing; an empty path excludes nothing.
        if (!path.empty()) paths.insert(std::move(path));
    }
    return paths;
}

// Four fields follow the user's settings and the others are set to fixed values here. The home
// folder is a parameter, so the expansion of "~" does not depend on the current user.
ScanOptions AppSettings::scanOptions(std::string_view home) const {
    ScanOptions options;
    options.crossFilesystemBoundaries = crossFilesystemBoundaries();
    options.deduplicateHardlinks = deduplicateHardlinks();
    options.descendIntoPackages = descendIntoPackages();
    options.excludedPaths = excludedPaths(scanExclusions(), home);
    options.excludedNames.clear();
    options.excludeHidden = false;
    options.applySystemExclusions = true;
    // In effect no depth limit: the treemapDepth setting goes into treemapConfiguration() and does
    // not shorten the scan.
    options.maximumDepth = std::numeric_limits<std::int64_t>::max();
    options.workerCount.reset();
    options.progressInterval = 0.1;
    return options;
}

// If the home folder cannot be found, an empty one is passed on. An exclusion of just "~" then
// drops out in excludedPaths(), and the scan options are still produced.
ScanOptions AppSettings::scanOptions() const {
    return scanOptions(platform::currentUserHome().value_or(""));
}

// Starts from the defaults so that fields without a setting keep their values. Padding and depth
// come through the getters and are therefore already within range.
TreemapConfiguration AppSettings::treemapConfiguration() const {
    TreemapConfiguration configuration = TreemapConfiguration::defaults();
    configuration.padding = treemapPadding();
    configuration.maximumDepth = treemapDepth();
    configuration.sizeMode = sizeMode();
    return configuration;
}

// Removes the keys of allKeys() in one call, including the program's own notes such as the last
// scan path. Getters then see absence again, so cleanupRules(), for example, returns to the
// presets.
void AppSettings::reset() {
    std::vector<std::string> keys;
    for (Key key : allKeys()) keys.push_back(keyString(key));
    (void)store_->remove(keys);
}

// ---------------------------------------------------------------------------
// The keys the Settings window binds

namespace {

// Built once, on first use, and not changed afterwards, so references and spans into it stay
// usable while the program runs.
const std::vector<SettingsBinding>& bindingTable() {
    // A registered key's declared default is the one the store registers;
    // the three keys the store registers nothing for declare their own.
    static const std::vector<SettingsBinding> table = [] {
        const nlohmann::json::object_t& registered = AppSettings::registrationDefaults();
        std::vector<SettingsBinding> rows;
        for (std::string_view key :
             {settingskeys::theme, settingskeys::sizeMode, settingskeys::treemapDepth, settingskeys::showLabels,
              settingskeys::colorMode, settingskeys::showHiddenFiles, settingskeys::crossFilesystemBoundaries,
              settingskeys::descendIntoPackages, settingskeys::scanExclusions, settingskeys::confirmBeforeTrash,
              settingskeys::duplicateMinimumSizeBytes, settingskeys::largeFileThresholdBytes,
              settingskeys::lowDiskAlertsEnabled, settingskeys::lowDiskAlertThresholdBytes,
              settingskeys::snapshotCadence}) {
            // at() throws when the key has no registered default, so a key added to this list
            // needs a row in registrationDefaults() as well.
            rows.push_back({key, registered.at(std::string(key))});
        }
        // These rows state their default directly and pass false as the third field, which the
        // rows above leave at its own default.
        rows.push_back({settingskeys::snapshotScheduleRoot, "", false});
        rows.push_back({settingskeys::showMenuBarItem, AppSettings::kDefaultShowMenuBarItem, false});
        rows.push_back({settingskeys::globalShortcutEnabled, AppSettings::kDefaultGlobalShortcutEnabled, false});
        return rows;
    }();
    return table;
}

}  // namespace

std::span<const SettingsBinding> settingsBindings() { return bindingTable(); }

// An unknown key gives JSON null, which the typed readers below reject by type and turn into
// false, 0 or an empty text.
nlohmann::json declaredDefault(std::string_view key) {
    for (const SettingsBinding& binding : bindingTable()) {
        if (binding.key == key) return binding.declaredDefault;
    }
    return nullptr;
}

// Returns the stored JSON whatever its type; a caller that needs a particular type should use one
// of the readers below.
nlohmann::json boundValue(const SettingsStore& store, std::string_view key) {
    if (std::optional<nlohmann::json> value = store.value(key)) return *value;
    return declaredDefault(key);
}

bool boundBool(const SettingsStore& store, std::string_view key) {
    // The store's own reading decides for a present value (a number or a
    // text counts as it does everywhere else); absent is the declared default.
    if (store.value(key)) return store.boolValue(key);
    // A declared default that is not a boolean, including null for an unknown key, reads as false.
    return declaredDefault(key).is_boolean() && declaredDefault(key).get<bool>();
}

// No range is applied: a stored treemap depth of 20 is read here without the clamp that makes
// AppSettings::treemapDepth() return 8.
std::int64_t boundInteger(const SettingsStore& store, std::string_view key) {
    if (store.value(key)) return store.integerValue(key);
    const nlohmann::json fallback = declaredDefault(key);
    return fallback.is_number_integer() ? fallback.get<std::int64_t>() : 0;
}

// The declared default serves only an absent key. A present value that cannot be read as text
// gives an empty string instead.
std::string boundString(const SettingsStore& store, std::string_view key) {
    if (store.value(key)) return store.stringValue(key).value_or(std::string());
    const nlohmann::json fallback = declaredDefault(key);
    return fallback.is_string() ? fallback.get<std::string>() : std::string();
}

}  // namespace tarnwick
