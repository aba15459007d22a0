/*
 * Checks that settings read from a JSON file always come back as usable typed values, and that the
 * file itself survives bad content, other processes and concurrent writers. The fixture points at
 * a settings.json inside a temporary folder; a test either writes that file by hand and reads
 * through AppSettings, or calls setters and then parses the file. Values pass from AppSettings to
 * a shared SettingsStore and reach the disk at the latest on flush(), so a test that inspects the
 * file flushes first. Reading and writing are checked separately, because some ranges are applied
 * by the getter and others already by the setter.
 */
#include "TarnwickCore/Store/AppSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using Key = AppSettings::Key;
using nlohmann::json;

// Reads in binary mode so that contents can be compared byte for byte. A file that cannot be
// opened gives an empty string rather than an error, and storeRaw relies on that for a file that
// does not exist yet.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Sorts the names because directory_iterator gives them in no specified order, and some tests
// compare the whole list. It throws if the folder does not exist.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class AppSettingsTest : public ::testing::Test {
  protected:
    // The fixture only names this folder and does not create it. A test can therefore tell whether
    // the store created it, and a test that writes the file by hand has to make the folder first.
    std::string folder() const { return temp.path() + "/config/Tarnwick"; }
    std::string file() const { return folder() + "/settings.json"; }
    std::shared_ptr<SettingsStore> makeStore() const {
        // Each call builds a new store on the same path, so a second store knows only what the
        // file holds.
        return std::make_shared<SettingsStore>(file());
    }
    // Puts `value` under `key` directly into the file, as another program would.
    void storeRaw(Key key, const json& value) {
        // Existing members are kept when the file parses as an object. Parsing runs with
        // exceptions turned off, so a missing or broken file yields a discarded value and the new
        // object starts out empty.
        json object = json::object();
        if (auto existing = json::parse(readFile(file()), nullptr, false);
            !existing.is_discarded() && existing.is_object()) {
            object = existing;
        }
        object[AppSettings::keyString(key)] = value;
        // These relative paths have to name the same place as folder() and file(), or the store
        // under test would read a different file.
        temp.mkdir("config/Tarnwick");
        temp.write("config/Tarnwick/settings.json", object.dump());
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the settings file of
    // another.
    testing::TempDir temp;
};

// The key strings are the names under which values lie in users' files. Changing one would leave
// the values saved under the old name unread, so samples are spelled out here instead of being
// derived.
TEST_F(AppSettingsTest, KeysHaveTheirStoredNamesAndParseExactly) {
    // The two counts, 25 keys here and 20 registered defaults at the end, make adding or removing
    // a key a deliberate step: this test fails until they are brought up to date.
    ASSERT_EQ(AppSettings::allKeys().size(), 25u);
    EXPECT_EQ(AppSettings::keyString(Key::theme), "com.tarnwick.theme");
    EXPECT_EQ(AppSettings::keyString(Key::crossFilesystemBoundaries),
              "com.tarnwick.crossFilesystemBoundaries");
    EXPECT_EQ(AppSettings::keyString(Key::lastScheduledSnapshotAt),
              "com.tarnwick.lastScheduledSnapshotAt");
    for (Key key : AppSettings::allKeys()) {
        EXPECT_EQ(AppSettings::keyFromString(AppSettings::keyString(key)), key);
    }
    // Lookup is an exact match: a missing prefix, a different letter case or a trailing space each
    // give no key.
    EXPECT_EQ(AppSettings::keyFromString("theme"), std::nullopt);
    EXPECT_EQ(AppSettings::keyFromString("com.tarnwick.Theme"), std::nullopt);
    EXPECT_EQ(AppSettings::keyFromString("com.tarnwick.theme "), std::nullopt);
    EXPECT_EQ(AppSettings::registrationDefaults().size(), 20u);
}

// The keys the Settings window binds: a registered key's declared default is
// the registered one, the three keys the store registers nothing for declare
// their own, and a control shows the stored value before the default.
TEST_F(AppSettingsTest, BoundKeysDeclareTheRegisteredDefaults) {
    // (A registered key's declared default is built from the registration.)
    const nlohmann::json::object_t& registered = AppSettings::registrationDefaults();
    for (const SettingsBinding& binding : settingsBindings()) {
        if (!binding.registered) {
            EXPECT_FALSE(registered.contains(std::string(binding.key))) << binding.key;
        }
    }
    EXPECT_EQ(declaredDefault(settingskeys::snapshotScheduleRoot), "");
    EXPECT_EQ(declaredDefault(settingskeys::showMenuBarItem), true);
    EXPECT_EQ(declaredDefault(settingskeys::globalShortcutEnabled), false);
    EXPECT_EQ(settingskeys::showMenuBarItem, "tw.showMenuBarItem");
    EXPECT_EQ(settingskeys::globalShortcutEnabled, "tw.globalShortcutEnabled");
    EXPECT_EQ(settingskeys::snapshotScheduleRoot, "com.tarnwick.snapshotScheduleRoot");
    // A key without a declared default gives a JSON null, which a caller can tell apart from a
    // declared false or empty string.
    EXPECT_TRUE(declaredDefault("com.tarnwick.lastScanPath").is_null());

    auto store = makeStore();
    EXPECT_TRUE(boundBool(*store, settingskeys::showMenuBarItem));
    EXPECT_EQ(boundInteger(*store, settingskeys::treemapDepth), 4);
    EXPECT_EQ(boundString(*store, settingskeys::sizeMode), "allocated");
    store->set(std::string(settingskeys::showMenuBarItem), false);
    store->set(std::string(settingskeys::sizeMode), "apparent");
    EXPECT_FALSE(boundBool(*store, settingskeys::showMenuBarItem));
    EXPECT_EQ(boundValue(*store, settingskeys::sizeMode), "apparent");
}

TEST_F(AppSettingsTest, ThemesHaveRawValuesAndTitles) {
    EXPECT_EQ(rawValue(AppTheme::dark), "dark");
    EXPECT_EQ(displayName(AppTheme::system), "Match System");
    EXPECT_EQ(appThemeFromRawValue("light"), AppTheme::light);
    // Raw values match by exact case, so a capital letter is enough to make a theme unknown.
    EXPECT_EQ(appThemeFromRawValue("Dark"), std::nullopt);
}

// Every getter on a fresh store, with and without the registered defaults.
TEST_F(AppSettingsTest, FreshStoreReadsTheDefaults) {
    // The second pass leaves out the registered defaults and so shows what each getter falls back
    // on by itself. Where the two passes agree, the fallback repeats the registration; where they
    // differ, the expectation depends on `registered`.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "registered" : "not registered");
        AppSettings settings(makeStore(), registered);
        EXPECT_EQ(settings.theme(), AppTheme::system);
        EXPECT_EQ(settings.sizeMode(), SizeMode::allocated);
        EXPECT_TRUE(settings.scanExclusions().empty());
        // An absent depth reads as 4 even without registration, whereas a stored value that is no
        // number reads as 2, the lowest depth. Absent and unusable are separate cases for this
        // getter.
        EXPECT_EQ(settings.treemapDepth(), 4);
        EXPECT_EQ(settings.treemapPadding(), registered ? 1.0 : 0.0);
        EXPECT_TRUE(settings.showLabels());
        EXPECT_EQ(settings.colorModeRawValue(), "category");
        EXPECT_EQ(settings.showHiddenFiles(), registered);
        EXPECT_FALSE(settings.crossFilesystemBoundaries());
        EXPECT_EQ(settings.deduplicateHardlinks(), registered);
        EXPECT_EQ(settings.descendIntoPackages(), registered);
        EXPECT_TRUE(settings.confirmBeforeTrash());  // a safeguard, registered or not
        EXPECT_EQ(settings.lastScanPath(), std::nullopt);
        // Without a registered default the interval falls to 0.5, the lowest value of its range,
        // and not to zero, which would leave no pause between two checks.
        EXPECT_EQ(settings.spaceMonitorInterval(), registered ? 5.0 : 0.5);
        EXPECT_FALSE(settings.hasCompletedOnboarding());
        EXPECT_FALSE(settings.fullDiskAccessPromptShown());
        EXPECT_EQ(settings.largeFileThresholdBytes(), 50'000'000);
        EXPECT_EQ(settings.duplicateMinimumSizeBytes(), 1'000'000);
        EXPECT_EQ(settings.lastKnownFullDiskAccessStatus(), std::nullopt);
        EXPECT_FALSE(settings.lowDiskAlertsEnabled());
        EXPECT_EQ(settings.lowDiskAlertThresholdBytes(), 10'000'000'000);
        EXPECT_EQ(settings.snapshotCadence(), SnapshotCadence::off);
        EXPECT_EQ(settings.snapshotScheduleRoot(), std::nullopt);
        EXPECT_EQ(settings.lastScheduledSnapshotAt(), std::nullopt);
        EXPECT_EQ(settings.cleanupRules(), CleanupRule::presets());
    }
    // Reading created nothing: registered defaults are never written.
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// A value stored by other means (another program, a hand edit), and what the
// getter makes of it.
TEST_F(AppSettingsTest, StoredValuesReadThroughTheirRules) {
    struct Case {
        Key key;
        json stored;
        // The checks are generic lambdas called with a const AppSettings, so their `auto&` deduces
        // a const type and they can use const getters only.
        std::function<void(const AppSettings&)> check;
    };
    // Each row stores one value and names the result. Depth shows the number rules: -3 is raised
    // to 2, 7.9 is cut to 7 and "deep" reads as 2. Booleans follow two rules: showLabels and
    // confirmBeforeTrash give way to a JSON false but not to 0, while crossFilesystemBoundaries
    // accepts 1 as true and deduplicateHardlinks takes "no" as false.
    const std::vector<Case> cases = {
        {Key::theme, "dark", [](auto& s) { EXPECT_EQ(s.theme(), AppTheme::dark); }},
        {Key::theme, "Dark", [](auto& s) { EXPECT_EQ(s.theme(), AppTheme::system); }},
        {Key::theme, 2, [](auto& s) { EXPECT_EQ(s.theme(), AppTheme::system); }},
        {Key::sizeMode, "reclaimable",
         [](auto& s) { EXPECT_EQ(s.sizeMode(), SizeMode::reclaimable); }},
        {Key::sizeMode, "bogus", [](auto& s) { EXPECT_EQ(s.sizeMode(), SizeMode::allocated); }},
        {Key::scanExclusions, json::array({" ~/tmp/ ", "/x"}),
         [](auto& s) {
             // The spaces and the trailing slash come back untouched, as tidying is left to
             // scanOptions(). The extra parentheses keep the commas inside the braces from
             // splitting the macro's arguments. In the rows that follow, one element that is not a
             // string makes the whole list read as empty.
             EXPECT_EQ(s.scanExclusions(), (std::vector<std::string>{" ~/tmp/ ", "/x"}));
         }},
        {Key::scanExclusions, json::array({"/x", 3}),
         [](auto& s) { EXPECT_TRUE(s.scanExclusions().empty()); }},
        {Key::scanExclusions, "/x", [](auto& s) { EXPECT_TRUE(s.scanExclusions().empty()); }},
        {Key::treemapDepth, -3, [](auto& s) { EXPECT_EQ(s.treemapDepth(), 2); }},
        {Key::treemapDepth, 7.9, [](auto& s) { EXPECT_EQ(s.treemapDepth(), 7); }},
        {Key::treemapDepth, "deep", [](auto& s) { EXPECT_EQ(s.treemapDepth(), 2); }},
        {Key::treemapPadding, -2.5, [](auto& s) { EXPECT_EQ(s.treemapPadding(), 0); }},
        {Key::showLabels, false, [](auto& s) { EXPECT_FALSE(s.showLabels()); }},
        {Key::showLabels, 0, [](auto& s) { EXPECT_TRUE(s.showLabels()); }},
        {Key::colorMode, "rainbow", [](auto& s) { EXPECT_EQ(s.colorModeRawValue(), "rainbow"); }},
        {Key::showHiddenFiles, false, [](auto& s) { EXPECT_FALSE(s.showHiddenFiles()); }},
        {Key::crossFilesystemBoundaries, 1,
         [](auto& s) { EXPECT_TRUE(s.crossFilesystemBoundaries()); }},
        {Key::deduplicateHardlinks, "no", [](auto& s) { EXPECT_FALSE(s.deduplicateHardlinks()); }},
        {Key::lastScanPath, "/srv", [](auto& s) { EXPECT_EQ(s.lastScanPath(), "/srv"); }},
        {Key::lastScanPath, 12, [](auto& s) { EXPECT_EQ(s.lastScanPath(), std::nullopt); }},
        {Key::spaceMonitorInterval, 0.1, [](auto& s) { EXPECT_EQ(s.spaceMonitorInterval(), 0.5); }},
        {Key::spaceMonitorInterval, 30, [](auto& s) { EXPECT_EQ(s.spaceMonitorInterval(), 30.0); }},
        {Key::spaceMonitorInterval, nullptr,
         [](auto& s) { EXPECT_EQ(s.spaceMonitorInterval(), 0.5); }},
        // Values that would remove a safeguard read as the safe default.
        {Key::largeFileThresholdBytes, -5,
         [](auto& s) { EXPECT_EQ(s.largeFileThresholdBytes(), 50'000'000); }},
        {Key::largeFileThresholdBytes, 0,
         [](auto& s) { EXPECT_EQ(s.largeFileThresholdBytes(), 50'000'000); }},
        {Key::largeFileThresholdBytes, "-9223372036854775808",
         [](auto& s) { EXPECT_EQ(s.largeFileThresholdBytes(), 50'000'000); }},
        {Key::largeFileThresholdBytes, 1, [](auto& s) { EXPECT_EQ(s.largeFileThresholdBytes(), 10'000'000); }},
        {Key::confirmBeforeTrash, false, [](auto& s) { EXPECT_FALSE(s.confirmBeforeTrash()); }},
        {Key::confirmBeforeTrash, nullptr, [](auto& s) { EXPECT_TRUE(s.confirmBeforeTrash()); }},
        {Key::confirmBeforeTrash, 0, [](auto& s) { EXPECT_TRUE(s.confirmBeforeTrash()); }},
        {Key::confirmBeforeTrash, "no", [](auto& s) { EXPECT_TRUE(s.confirmBeforeTrash()); }},
        {Key::confirmBeforeTrash, json::array(), [](auto& s) { EXPECT_TRUE(s.confirmBeforeTrash()); }},
        {Key::confirmBeforeTrash, "false", [](auto& s) { EXPECT_TRUE(s.confirmBeforeTrash()); }},
        {Key::duplicateMinimumSizeBytes, "x",
         [](auto& s) { EXPECT_EQ(s.duplicateMinimumSizeBytes(), 1'000'000); }},
        {Key::lastKnownFullDiskAccessStatus, "denied",
         [](auto& s) {
             EXPECT_EQ(s.lastKnownFullDiskAccessStatus(), FullDiskAccessStatus::denied);
         }},
        {Key::lastKnownFullDiskAccessStatus, "Granted",
         [](auto& s) { EXPECT_EQ(s.lastKnownFullDiskAccessStatus(), std::nullopt); }},
        {Key::lowDiskAlertThresholdBytes, 0,
         [](auto& s) { EXPECT_EQ(s.lowDiskAlertThresholdBytes(), 1'000'000'000); }},
        {Key::lowDiskAlertThresholdBytes, 600'000'000'000,
         [](auto& s) { EXPECT_EQ(s.lowDiskAlertThresholdBytes(), 500'000'000'000); }},
        {Key::lowDiskAlertThresholdBytes, 18446744073709551615ull,
         [](auto& s) { EXPECT_EQ(s.lowDiskAlertThresholdBytes(), 500'000'000'000); }},
        {Key::snapshotCadence, "weekly",
         [](auto& s) { EXPECT_EQ(s.snapshotCadence(), SnapshotCadence::weekly); }},
        {Key::snapshotCadence, "Weekly",
         [](auto& s) { EXPECT_EQ(s.snapshotCadence(), SnapshotCadence::off); }},
        {Key::snapshotScheduleRoot, "",
         [](auto& s) { EXPECT_EQ(s.snapshotScheduleRoot(), std::nullopt); }},
        {Key::lastScheduledSnapshotAt, 1700000000.5,
         [](auto& s) {
             // The stored number counts seconds since 1970 and keeps its fraction: 1700000000.5
             // becomes 1700000000500 milliseconds. The next rows separate two failures: text reads
             // as the epoch itself, but a number too large for a date reads as absent.
             EXPECT_EQ(s.lastScheduledSnapshotAt(), Date(std::chrono::milliseconds(1700000000500)));
         }},
        {Key::lastScheduledSnapshotAt, "soon",
         [](auto& s) { EXPECT_EQ(s.lastScheduledSnapshotAt(), Date{}); }},
        // Beyond what a date can hold: absent, never some wrapped-around date.
        {Key::lastScheduledSnapshotAt, 1e19,
         [](auto& s) { EXPECT_EQ(s.lastScheduledSnapshotAt(), std::nullopt); }},
        {Key::lastScheduledSnapshotAt, -1e19,
         [](auto& s) { EXPECT_EQ(s.lastScheduledSnapshotAt(), std::nullopt); }},
        {Key::cleanupRules, json::array(), [](auto& s) { EXPECT_TRUE(s.cleanupRules().empty()); }},
        {Key::cleanupRules, json::object({{"id", "a"}, {"name", "b"}}),
         [](auto& s) { EXPECT_EQ(s.cleanupRules(), CleanupRule::presets()); }},
        {Key::cleanupRules, json::parse(R"([{"id":"a","name":"b"},{"id":"","name":"c"}])"),
         [](auto& s) { EXPECT_EQ(s.cleanupRules(), CleanupRule::presets()); }},
        {Key::cleanupRules, json::parse(R"([{"id":"a","name":"b","extensions":[".LOG"]}])"),
         [](auto& s) {
             // ASSERT rather than EXPECT, because the next line indexes the list and must not run
             // when it is empty.
             ASSERT_EQ(s.cleanupRules().size(), 1u);
             // Extensions are normalized on reading: ".LOG" loses its dot and becomes lower case.
             EXPECT_EQ(s.cleanupRules()[0].extensions, std::vector<std::string>{"log"});
         }},
        // An age under a day or a size under a byte would match every file:
        // that rule reads as disabled, the list and its other rules as stored.
        {Key::cleanupRules,
         json::parse(R"([{"id":"a","name":"b","olderThanDays":0},
                         {"id":"c","name":"d","minimumSize":-1,"extensions":["iso"]},
                         {"id":"e","name":"f","lastOpenedBeforeDays":-3},
                         {"id":"g","name":"h","olderThanDays":1,"minimumSize":1}])"),
         [](auto& s) {
             const auto rules = s.cleanupRules();
             ASSERT_EQ(rules.size(), 4u);
             // The first three rules hold 0 days, -1 byte and -3 days, each below the smallest
             // meaningful value of 1. The fourth sits exactly on that limit with 1 and 1 and must
             // stay enabled.
             for (int i = 0; i < 3; ++i) {
                 EXPECT_FALSE(rules[i].isEnabled) << rules[i].id;
                 EXPECT_TRUE(rules[i].hasValueMatchingEveryFile()) << rules[i].id;
             }
             // The offending number is still reported as stored. Only the enabled state changes,
             // so the value is not silently replaced by another one.
             EXPECT_EQ(rules[0].olderThanDays, std::optional<std::int64_t>(0));
             EXPECT_TRUE(rules[3].isEnabled);
             EXPECT_FALSE(rules[3].hasValueMatchingEveryFile());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AppSettings::keyString(c.key) + " = " + c.stored.dump());
        // storeRaw merges into an existing file, so without this the key of the previous case
        // would still be there and could affect the next one.
        std::filesystem::remove_all(temp.path() + "/config");
        storeRaw(c.key, c.stored);
        // The store is created after the file is written and anew for each case, so no value held
        // in memory from an earlier case can answer for this one.
        const AppSettings settings(makeStore());
        c.check(settings);
    }
}

// Every numeric setting reads within its control's range whatever is
// stored, and no stored value reaches arithmetic that overflows (the
// sanitizer build turns such arithmetic into a failure).
TEST_F(AppSettingsTest, ExtremeStoredNumbersReadWithinTheirRanges) {
    // The list mixes both ends of the 64-bit integers, huge doubles, numbers written as text, and
    // values of the wrong type. Text matters because numeric strings are parsed too: "6" reads as
    // depth 6 further down.
    const std::vector<json> extremes = {json(std::numeric_limits<std::int64_t>::max()),
                                        json(std::numeric_limits<std::int64_t>::min()),
                                        json(std::numeric_limits<std::uint64_t>::max()),
                                        json(1e300),
                                        json(-1e300),
                                        json("nan"),
                                        json("inf"),
                                        json("-inf"),
                                        json("9223372036854775808"),
                                        json("not a number"),
                                        json(nullptr),
                                        json::array({1}),
                                        json(0),
                                        json(-1),
                                        json(-5.5)};
    // Each reader converts to double so that one table can hold integer, fractional and date
    // settings. The integer limits go up to 500e9, far below 2^53, so the conversion is exact
    // there.
    const struct {
        Key key;
        std::function<double(const AppSettings&)> read;
        double lowest, highest;
    } numeric[] = {
        {Key::treemapDepth, [](const AppSettings& s) { return double(s.treemapDepth()); }, 2, 8},
        {Key::treemapPadding, [](const AppSettings& s) { return s.treemapPadding(); }, 0, 16},
        {Key::spaceMonitorInterval, [](const AppSettings& s) { return s.spaceMonitorInterval(); }, 0.5, 3600},
        {Key::largeFileThresholdBytes, [](const AppSettings& s) { return double(s.largeFileThresholdBytes()); },
         10e6, 5e9},
        {Key::duplicateMinimumSizeBytes,
         [](const AppSettings& s) { return double(s.duplicateMinimumSizeBytes()); }, 1e6, 1e9},
        {Key::lowDiskAlertThresholdBytes,
         [](const AppSettings& s) { return double(s.lowDiskAlertThresholdBytes()); }, 1e9, 500e9},
        {Key::lastScheduledSnapshotAt,
         [](const AppSettings& s) {
             const std::optional<Date> when = s.lastScheduledSnapshotAt();
             // An absent date counts as 0.0 and passes. The bounds of this row are deliberately
             // wide: it checks that reading finishes without overflow and gives a comparable
             // number, not that the date lies in some range.
             return when ? std::chrono::duration<double>(when->time_since_epoch()).count() : 0.0;
         },
         -1e300, 1e300},
    };
    AppSettings settings(makeStore());
    for (const auto& setting : numeric) {
        for (const json& value : extremes) {
            SCOPED_TRACE(AppSettings::keyString(setting.key) + " = " + value.dump());
            // Writes through the store and not through a setter, since a setter may already limit
            // the value and the getter would then never meet the extreme one.
            settings.store()->set(AppSettings::keyString(setting.key), value);
            const double read = setting.read(settings);
            EXPECT_GE(read, setting.lowest);
            EXPECT_LE(read, setting.highest);
            // What the application derives from the settings stays in range too.
            const TreemapConfiguration configuration = settings.treemapConfiguration();
            // The configuration is built on every round, also when another key holds the extreme
            // value, so a bad value in one setting cannot spoil the depth that comes from another.
            EXPECT_GE(configuration.maximumDepth, 2);
            EXPECT_LE(configuration.maximumDepth, 8);
        }
        // Takes the last extreme value out again, so that the next setting is tested with this one
        // back at its default.
        settings.store()->remove(AppSettings::keyString(setting.key));
    }
    // The control's range, as the treemap depth stepper offers it.
    for (const auto& [stored, read] : std::vector<std::pair<json, std::int64_t>>{
             {json(1), 2}, {json(2), 2}, {json(5), 5}, {json(8), 8}, {json(9), 8}, {json("6"), 6}}) {
        // Both limits belong to the range: 2 and 8 are kept, 1 is raised to 2 and 9 is lowered to
        // 8.
        settings.store()->set(AppSettings::keyString(Key::treemapDepth), stored);
        EXPECT_EQ(settings.treemapDepth(), read) << stored.dump();
    }
}

TEST_F(AppSettingsTest, SettersStoreTheirForms) {
    AppSettings settings(makeStore());
    // Flushes before parsing, because a value that has been set may not be in the file yet. The
    // deduced return type is a plain value, so the member is copied out before the temporary
    // document is destroyed. A missing key would come back as null.
    auto stored = [&](Key key) {
        EXPECT_TRUE(settings.store()->flush().ok());
        return json::parse(readFile(file()))[AppSettings::keyString(key)];
    };

    // This setter limits the value before storing it: 0 becomes 1'000'000'000 and 600'000'000'000
    // becomes 500'000'000'000, so the file never holds what was passed in.
    settings.setLowDiskAlertThresholdBytes(0);
    EXPECT_EQ(stored(Key::lowDiskAlertThresholdBytes), 1'000'000'000);
    settings.setLowDiskAlertThresholdBytes(600'000'000'000);
    EXPECT_EQ(stored(Key::lowDiskAlertThresholdBytes), 500'000'000'000);
    EXPECT_EQ(settings.lowDiskAlertThresholdBytes(), 500'000'000'000);
    settings.setTreemapDepth(-3);
    // The setter only lifts negative depths to 0. The lower limit of 2 belongs to the getter, so
    // the stored and the read value differ here.
    EXPECT_EQ(stored(Key::treemapDepth), 0);
    settings.setSpaceMonitorInterval(0.1);
    // The interval is stored as given and limited on reading alone: 0.1 stays in the file while
    // the getter answers 0.5.
    EXPECT_EQ(stored(Key::spaceMonitorInterval), 0.1);
    EXPECT_EQ(settings.spaceMonitorInterval(), 0.5);
    settings.setTheme(AppTheme::dark);
    EXPECT_EQ(stored(Key::theme), "dark");
    settings.setSnapshotCadence(SnapshotCadence::daily);
    EXPECT_EQ(stored(Key::snapshotCadence), "daily");
    settings.setSizeMode(SizeMode::allocated);
    EXPECT_EQ(settings.sizeMode(), SizeMode::allocated);
    const Date when = Date(std::chrono::seconds(1700000000));
    settings.setLastScheduledSnapshotAt(when);
    // A date is written as a number of seconds since 1970, and this one has no fraction, so it
    // comes back exactly equal.
    EXPECT_EQ(stored(Key::lastScheduledSnapshotAt), 1700000000.0);
    EXPECT_EQ(settings.lastScheduledSnapshotAt(), when);

    settings.setLastKnownFullDiskAccessStatus(FullDiskAccessStatus::granted);
    EXPECT_EQ(stored(Key::lastKnownFullDiskAccessStatus), "granted");
    // Passing nullopt removes the key instead of storing a null. For the schedule root an empty
    // string does the same. Each of the four keys checked below was given a value first, so its
    // absence from the file shows a removal and not merely that nothing was ever written.
    settings.setLastKnownFullDiskAccessStatus(std::nullopt);
    settings.setSnapshotScheduleRoot("/srv");
    EXPECT_EQ(settings.snapshotScheduleRoot(), "/srv");
    settings.setSnapshotScheduleRoot("");
    settings.setLastScanPath("/a");
    settings.setLastScanPath(std::nullopt);
    settings.setLastScheduledSnapshotAt(std::nullopt);
    ASSERT_TRUE(settings.store()->flush().ok());
    const json object = json::parse(readFile(file()));
    for (Key key : {Key::snapshotScheduleRoot, Key::lastScanPath, Key::lastScheduledSnapshotAt,
                    Key::lastKnownFullDiskAccessStatus}) {
        EXPECT_FALSE(object.contains(AppSettings::keyString(key))) << AppSettings::keyString(key);
    }
    // Only what was set is in the file; no registered default is written.
    EXPECT_FALSE(object.contains(AppSettings::keyString(Key::showLabels)));

    const std::vector<CleanupRule> rules = {CleanupRule::makeDraft()};
    settings.setCleanupRules(rules);
    EXPECT_EQ(settings.cleanupRules(), rules);
    // The list is stored as typed, spaces and slash included, so that the user finds the same text
    // again.
    settings.setScanExclusions({" ~/x/ "});
    EXPECT_EQ(settings.scanExclusions(), std::vector<std::string>{" ~/x/ "});
}

TEST_F(AppSettingsTest, ResetReturnsToTheDefaultsAndKeepsOtherKeys) {
    AppSettings settings(makeStore());
    settings.setTheme(AppTheme::light);
    settings.setTreemapDepth(9);
    settings.setLastScanPath("/a");
    // An empty rule list is a stored choice and differs from having no list. The presets return
    // after reset() only if the key itself is removed.
    settings.setCleanupRules({});
    settings.store()->set("com.other.key", 5);
    settings.reset();
    // A store on an unused path supplies the expected defaults, so the comparison follows the
    // registration when a default changes.
    AppSettings fresh(std::make_shared<SettingsStore>(temp.path() + "/other/settings.json"));
    EXPECT_EQ(settings.theme(), fresh.theme());
    EXPECT_EQ(settings.treemapDepth(), fresh.treemapDepth());
    EXPECT_EQ(settings.lastScanPath(), std::nullopt);
    EXPECT_EQ(settings.cleanupRules(), CleanupRule::presets());
    ASSERT_TRUE(settings.store()->flush().ok());
    // The file must hold the foreign key and nothing else. This shows that reset() removes its own
    // keys instead of writing defaults in their place.
    EXPECT_EQ(json::parse(readFile(file())), json({{"com.other.key", 5}}));
}

TEST_F(AppSettingsTest, ScanOptionsNormalizeTypedExclusions) {
    AppSettings settings(makeStore());
    // Five entries give four paths: spaces are trimmed, "~" is replaced by the home folder and
    // trailing slashes are dropped. "   " is blank and disappears, a bare "~" becomes /home/ana,
    // and "//" shrinks to "/" and not to an empty path.
    settings.setScanExclusions({" ~/Movies/ ", "/srv/data//", "   ", "~", "//"});
    settings.setCrossFilesystemBoundaries(true);
    settings.setDeduplicateHardlinks(false);
    settings.setShowHiddenFiles(false);
    // The home folder is passed in, so the result does not depend on the environment the test runs
    // in.
    const ScanOptions options = settings.scanOptions("/home/ana");
    EXPECT_EQ(options.excludedPaths,
              (StringSet{"/home/ana/Movies", "/srv/data", "/home/ana", "/"}));
    EXPECT_TRUE(options.crossFilesystemBoundaries);
    EXPECT_FALSE(options.deduplicateHardlinks);
    EXPECT_TRUE(options.descendIntoPackages);
    EXPECT_FALSE(options.excludeHidden);  // the caller applies the hidden-files setting
    EXPECT_TRUE(options.excludedNames.empty());
    EXPECT_TRUE(options.applySystemExclusions);
    EXPECT_EQ(options.maximumDepth, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(options.workerCount, std::nullopt);
    EXPECT_EQ(options.progressInterval, 0.1);
    // Without a home folder a bare "~" excludes nothing (not an empty path).
    EXPECT_FALSE(settings.scanOptions("").excludedPaths.contains(""));
    // The stored list stays as typed.
    EXPECT_EQ(settings.scanExclusions()[0], " ~/Movies/ ");
}

TEST_F(AppSettingsTest, TreemapConfigurationTakesThreeSettings) {
    AppSettings settings(makeStore());
    // Starts from the defaults and changes only what the settings supply, so comparing whole
    // objects also catches a change to any other compared field. Padding is left alone at first,
    // which means the registered 1.0 has to equal the padding in defaults().
    TreemapConfiguration expected = TreemapConfiguration::defaults();
    expected.maximumDepth = 4;
    expected.sizeMode = SizeMode::allocated;  // sizes on disk by default
    EXPECT_EQ(settings.treemapConfiguration(), expected);
    settings.setTreemapPadding(3.5);
    settings.setTreemapDepth(-2);
    settings.setSizeMode(SizeMode::reclaimable);
    expected.padding = 3.5;
    expected.maximumDepth = 2;  // the stepper's lowest depth
    expected.sizeMode = SizeMode::reclaimable;
    EXPECT_EQ(settings.treemapConfiguration(), expected);
}

TEST_F(AppSettingsTest, SeesAFileWrittenByAnotherProcess) {
    AppSettings settings(makeStore());
    settings.setTheme(AppTheme::light);
    EXPECT_EQ(settings.theme(), AppTheme::light);
    // Puts the parent's value on disk before the fork. A write still pending in the parent could
    // otherwise land after the child's and bring the light theme back.
    ASSERT_TRUE(settings.store()->flush().ok());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // fork() carries over only the calling thread, so the child opens a store of its own
        // instead of working through the inherited one.
        AppSettings other(std::make_shared<SettingsStore>(file()));
        other.setTheme(AppTheme::dark);
        other.setTreemapDepth(2);
        // _exit runs no destructor: the child flushes itself.
        const bool written = other.store()->flush().ok();
        // A failed assertion in the child would not reach the parent's test run, so the outcome
        // travels in the exit code: 0 if the values were written and read back, otherwise 1.
        _exit(written && other.theme() == AppTheme::dark ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The same store that answered "light" a moment ago must now notice that the file has changed.
    // Serving the remembered value would fail here.
    EXPECT_EQ(settings.theme(), AppTheme::dark);
    EXPECT_EQ(settings.treemapDepth(), 2);
}

TEST_F(AppSettingsTest, CorruptFileReadsAsEmptyAndIsKeptAsideOnWrite) {
    temp.mkdir("config/Tarnwick");
    // The text breaks off after a well-formed theme entry. Reading the system theme below shows
    // that nothing is salvaged from a file that does not parse as a whole.
    const std::string garbage = "{\"com.tarnwick.theme\": \"dark\", oops";
    temp.write("config/Tarnwick/settings.json", garbage);
    AppSettings settings(makeStore());
    EXPECT_EQ(settings.theme(), AppTheme::system);
    EXPECT_EQ(settings.treemapDepth(), 4);
    EXPECT_EQ(readFile(file()), garbage);  // reading never rewrites

    settings.setTreemapDepth(6);
    ASSERT_TRUE(settings.store()->flush().ok());
    // The new file starts empty and holds just the value that was set; nothing from the broken
    // text is carried over.
    EXPECT_EQ(json::parse(readFile(file())), json({{"com.tarnwick.treemapDepth", 6}}));
    const auto names = filesIn(folder());
    // Searches by prefix because the rest of the kept file's name is not fixed. The assertion
    // after it guards the dereference of `aside`.
    const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind("settings.json.corrupt-", 0) == 0;
    });
    ASSERT_NE(aside, names.end());
    EXPECT_EQ(readFile(folder() + "/" + *aside), garbage);
}

TEST_F(AppSettingsTest, DeeplyNestedFileCountsAsCorrupt) {
    // Far deeper than any stack could recurse through.
    constexpr std::size_t kDepth = 300'000;
    // This is well-formed JSON of a little over 600'000 bytes, below the 1'048'576 byte limit
    // tested further down. It is therefore its depth, and not its size, that makes it count as
    // corrupt.
    const std::string deep = "{\"com.tarnwick.theme\": \"dark\", \"x\": " +
                             std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
    temp.mkdir("config/Tarnwick");
    temp.write("config/Tarnwick/settings.json", deep);

    AppSettings settings(makeStore());
    EXPECT_EQ(settings.theme(), AppTheme::system);
    settings.setTreemapDepth(6);
    ASSERT_TRUE(settings.store()->flush().ok());

    EXPECT_EQ(json::parse(readFile(file())), json({{"com.tarnwick.treemapDepth", 6}}));
    const auto names = filesIn(folder());
    // Matches on content as well as name: exactly one kept copy must exist, and it must equal the
    // original byte for byte.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& name) {
                                return name.starts_with("settings.json.corrupt-") &&
                                       readFile(folder() + "/" + name) == deep;
                            }),
              1);
}

// A valid file larger than any settings (an extra member of millions of
// zeros, which every write keeps) is never read into memory: it reads as the
// defaults, stays as it is, and the next write keeps it aside as undecodable.
TEST_F(AppSettingsTest, FileOverTheLimitReadsAsUndecodable) {
    // Fills the "x" string with zeros until the document has exactly the requested size. `size`
    // must be at least the length of head and tail together, since the unsigned subtraction would
    // otherwise wrap around.
    auto fileOfSize = [](std::size_t size) {
        const std::string head = "{\"com.tarnwick.theme\": \"dark\", \"x\": \"";
        const std::string tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), '0') + tail;
    };
    // Has to equal the store's own limit, because the cases probe both sides of it: 1'048'576
    // bytes are still read, and one byte more is refused.
    constexpr std::size_t kLimit = 1 << 20;  // the largest settings file that is read
    const struct {
        std::size_t size;
        bool read;
    } cases[] = {
        {kLimit, true},
        {kLimit + 1, false},
        {8 * kLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Each case gets its own folder, so a file kept aside by one case cannot be found by the
        // next.
        testing::TempDir own;
        own.mkdir("config/Tarnwick");
        const std::string path = own / "config/Tarnwick/settings.json";
        const std::string content = fileOfSize(c.size);
        ASSERT_EQ(content.size(), c.size);
        own.write("config/Tarnwick/settings.json", content);
        AppSettings settings(std::make_shared<SettingsStore>(path));
        EXPECT_EQ(settings.theme(), c.read ? AppTheme::dark : AppTheme::system);
        EXPECT_EQ(readFile(path), content);  // reading never rewrites

        settings.setTreemapDepth(6);
        ASSERT_TRUE(settings.store()->flush().ok());
        const json written = json::parse(readFile(path));
        // When the file was read, its unknown member "x" survives the write. When it was refused,
        // the new file starts empty, and "x" exists only in the copy kept aside.
        EXPECT_EQ(written.contains("x"), c.read);
        EXPECT_EQ(written.value("com.tarnwick.treemapDepth", 0), 6);
        const auto names = filesIn(own / "config/Tarnwick");
        const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& name) {
            return name.starts_with("settings.json.corrupt-");
        });
        if (c.read) {
            EXPECT_EQ(aside, names.end());
        } else {
            ASSERT_NE(aside, names.end());
            EXPECT_EQ(readFile(own / ("config/Tarnwick/" + *aside)), content);
        }
    }
}

// An array is valid JSON but has no keys to look up, so it is handled like broken text: defaults
// on reading, and a kept copy on the next write.
TEST_F(AppSettingsTest, NonObjectFileCountsAsCorrupt) {
    temp.mkdir("config/Tarnwick");
    temp.write("config/Tarnwick/settings.json", "[1,2]");
    AppSettings settings(makeStore());
    EXPECT_TRUE(settings.showLabels());
    settings.setShowLabels(false);
    EXPECT_FALSE(settings.showLabels());
    ASSERT_TRUE(settings.store()->flush().ok());
    EXPECT_EQ(filesIn(folder()).size(), 3u);  // new file, the kept file, the lock file
}

TEST_F(AppSettingsTest, UnreadableFileIsNeverOverwritten) {
    // A folder in the file's place cannot be read as settings (even by root).
    temp.mkdir("config/Tarnwick/settings.json");
    auto store = makeStore();
    AppSettings settings(store);
    EXPECT_EQ(settings.theme(), AppTheme::system);
    // Setting a value reports nothing here; the failure shows in the result of flush(), so a
    // caller that needs to know has to check that.
    store->set(AppSettings::keyString(Key::theme), "dark");
    const auto result = store->flush();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorNumber, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(AppSettingsTest, FilesArePrivate) {
    AppSettings settings(makeStore());
    settings.setTheme(AppTheme::dark);
    ASSERT_TRUE(settings.store()->flush().ok());
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: the
    // owner alone may read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The store made this folder itself, as the test did not. The owner also needs the execute bit
    // to enter it, hence 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left behind.
    EXPECT_EQ(filesIn(folder()), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

TEST_F(AppSettingsTest, SubscribersHearEveryChangedKeyUntilTheyLeave) {
    auto store = makeStore();
    AppSettings settings(store);
    std::vector<std::string> heard;
    // Reading a setting inside the callback works only if the store does not hold a non-recursive
    // lock while it notifies; otherwise this test would hang. The key is copied into a string
    // because a view does not own its text.
    const auto token = store->subscribe([&](std::string_view key) {
        heard.emplace_back(key);
        (void)settings.theme();  // a subscriber may read the settings
    });
    settings.setTheme(AppTheme::dark);
    settings.setLastScanPath(std::nullopt);  // removing a missing key changes nothing
    settings.setTreemapDepth(3);
    settings.reset();  // removes the two stored keys
    const std::string theme = AppSettings::keyString(Key::theme);
    const std::string depth = AppSettings::keyString(Key::treemapDepth);
    // Two entries come from the setters and two from reset(), which reports each removed key. The
    // cleared scan path is missing from the list because it was never stored.
    EXPECT_EQ(heard, (std::vector<std::string>{theme, depth, theme, depth}));
    store->unsubscribe(token);
    settings.setTheme(AppTheme::light);
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(AppSettingsTest, ConcurrentWritersLoseNoKey) {
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&, index] {
            // Every thread opens its own store on the same file, so the stores share no memory and
            // have to combine their writes through the file. Writing back a stale copy of the
            // whole object would drop keys of the others.
            SettingsStore store(file());
            for (int round = 0; round < 5; ++round) {
                store.set("k" + std::to_string(index) + "-" + std::to_string(round), round);
                // Some stores write each value on its own, the others at the end.
                if (index % 2 == 0) {
                    // A failed ASSERT returns from this lambda only; the other threads carry on.
                    // Stores with an odd index never flush explicitly, so their values must be on
                    // disk by the time their destructor has finished.
                    ASSERT_TRUE(store.flush().ok());
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads with five distinct keys each make 40 members. Joining first ensures that all
    // the stores have been destroyed before the file is read.
    EXPECT_EQ(json::parse(readFile(file())).size(), 40u);
}

TEST(SettingsStoreTest, DefaultPathFollowsXdgConfigHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copies the text at once, since a later setenv() may invalidate the pointer from getenv().
    // After that the pointer only tells whether the variable was set at all.
    const std::string saved = savedXdg ? savedXdg : "";
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    const std::string home = std::getenv("HOME");
    ::setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    // The trailing slash of the variable must not produce a double slash in the path.
    EXPECT_EQ(SettingsStore::defaultFilePath(), "/cfg/Tarnwick/settings.json");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // The XDG rules accept absolute paths only, so a relative value is ignored like an empty one,
    // and the path falls back to .config in the home folder.
    EXPECT_EQ(SettingsStore::defaultFilePath(), home + "/.config/Tarnwick/settings.json");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(SettingsStore::defaultFilePath(), home + "/.config/Tarnwick/settings.json");
    // The environment belongs to the whole process, so later tests would see the change. An unset
    // variable is unset again and not left as an empty string.
    if (savedXdg) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace tarnwick
