/*
 * Checks how cleanup rules are normalized, summarized, stored as JSON and read back.
 * CleanupRule::make cleans the location and extensions it is given, and reading a rule from JSON
 * yields the same clean form, while plain assignment to a field does not. Lists go out through
 * encodeStored and come back through rulesFromStoredJson, which answers with the presets when it
 * cannot decode the text. The presets depend on the home folder and on the user's XDG settings, so
 * the download folder test works in a temporary home and sets XDG_CONFIG_HOME itself.
 */
#include "TarnwickCore/Store/CleanupRule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"

namespace tarnwick {
namespace {

// Goes through make, so the two arguments are normalized exactly as for a real rule. The other
// conditions stay empty and cannot affect what a test compares.
CleanupRule ruleWith(std::optional<std::string> location,
                     std::vector<std::string> extensions = {}) {
    return CleanupRule::make("id", "name", true, std::move(location), {}, std::move(extensions),
                             std::nullopt, std::nullopt, std::nullopt);
}

// An absent stored value means that the rule has no location at all, which is the result for blank
// input as well as for absent input.
struct LocationCase {
    std::optional<std::string> typed;
    std::optional<std::string> stored;
};

TEST(CleanupRuleTest, NormalizesLocations) {
    const std::vector<LocationCase> cases = {
        {" \t~/Downloads/ \n", "~/Downloads"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"/", "/"},
        {"/Users/a//", "/Users/a"},
        {"//", "/"},  // slashes only: the root, never an empty location
        {"///", "/"},
        {"\u00A0/srv/data\u2003", "/srv/data"},  // Unicode white space trimmed
        {"/a b/", "/a b"},                       // inner blanks kept
    };
    for (const auto& c : cases) {
        // Compares two optionals, so an absent location and an empty string count as different
        // results.
        EXPECT_EQ(ruleWith(c.typed).locationPrefix, c.stored) << c.typed.value_or("<none>");
    }
}

TEST(CleanupRuleTest, NormalizesExtensions) {
    // " .DMG " is trimmed, loses its dot and is lowercased to "dmg"; the second "dmg" is then a
    // duplicate and is dropped. ".." and "" have nothing left once the dots are gone, so they add
    // no entry.
    EXPECT_EQ(ruleWith(std::nullopt, {" .DMG ", "dmg", "pkg", "..", ""}).extensions,
              (std::vector<std::string>{"dmg", "pkg"}));
    // More than one leading dot is removed, and lowercasing reaches beyond ASCII. The first
    // occurrence of an extension fixes its place, so the order typed is kept.
    EXPECT_EQ(ruleWith(std::nullopt, {"..Tar", "\u00C9T\u00C9", "ZIP", "zip"}).extensions,
              (std::vector<std::string>{"tar", "\u00E9t\u00E9", "zip"}));
}

TEST(CleanupRuleTest, AssignedFieldsStayUnnormalizedUntilARoundTrip) {
    CleanupRule rule = ruleWith(std::nullopt);
    // Assigning to the field bypasses make, so the blanks and the final slash remain until the
    // rule has been through toJson and fromJson.
    rule.locationPrefix = " /tmp/ ";
    rule.extensions = {".ZIP"};
    EXPECT_EQ(rule.locationPrefix, " /tmp/ ");
    auto decoded = CleanupRule::fromJson(rule.toJson());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->locationPrefix, "/tmp");
    EXPECT_EQ(decoded->extensions, std::vector<std::string>{"zip"});
}

TEST(CleanupRuleTest, PresetsAreBuiltUnderTheHomeFolder) {
    // The home is given with a trailing slash on purpose: the location expected below has a single
    // slash before Downloads.
    const auto presets = CleanupRule::presets("/home/ana/");
    // Linux has no Xcode archives: their preset is not offered.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].id, "autopilot.preset.downloads-30d-100mb");
    EXPECT_EQ(presets[0].name, "Downloads older than 30 days and larger than 100 MB");
    EXPECT_EQ(presets[0].locationPrefix, "/home/ana/Downloads");
    // Sizes are decimal, so the 100 MB in the preset's name is 100 * 1000 * 1000 bytes.
    EXPECT_EQ(presets[0].minimumSize, 100'000'000);
    EXPECT_EQ(presets[0].olderThanDays, 30);
    EXPECT_TRUE(presets[0].extensions.empty());

    // The installers preset keeps its stored id, with Linux's name and extensions.
    EXPECT_EQ(presets[1].id, "autopilot.preset.dmg-pkg-180d");
    EXPECT_EQ(presets[1].name, "Old installers (deb, rpm, AppImage)");
    EXPECT_EQ(presets[1].locationPrefix, std::nullopt);
    EXPECT_EQ(presets[1].extensions, (std::vector<std::string>{"deb", "rpm", "appimage"}));
    EXPECT_EQ(presets[1].olderThanDays, 180);
    EXPECT_EQ(presets[1].minimumSize, std::nullopt);

    for (const auto& preset : presets) {
        EXPECT_TRUE(preset.isEnabled);
        EXPECT_TRUE(preset.categories.empty());
        EXPECT_EQ(preset.lastOpenedBeforeDays, std::nullopt);
        EXPECT_NE(preset.id, CleanupRule::kXcodeArchivesPresetID);
    }
    // With neither a location nor a minimum size, the summary starts at the extensions. Commas
    // join the values within a condition and a middle dot joins the conditions.
    EXPECT_EQ(presets[1].conditionSummary(), "deb, rpm, appimage \u00B7 modified over 180d ago");
}

// A preset added afresh looks in the user's download folder; one already
// stored keeps the location it holds.
TEST(CleanupRuleTest, TheDownloadsPresetTakesTheUserDownloadFolder) {
    const std::string localised = "T\u00e9l\u00e9chargements";
    struct Case {
        const char* name;
        std::string userDirs;  // empty: no user-dirs.dirs
        std::string expected;  // below the home
    };
    const Case cases[] = {
        {"a localised folder", "XDG_DOWNLOAD_DIR=\"$HOME/" + localised + "\"\n", localised},
        {"none named", "", "Downloads"},
        {"the home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads"},
        {"a folder outside the home", "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "Downloads"},
    };
    for (const Case& c : cases) {
        testing::TempDir home;
        if (!c.userDirs.empty()) home.write(".config/user-dirs.dirs", c.userDirs);
        // Makes the lookup read the file just written, or find none, instead of the settings of
        // whoever runs the test.
        const testing::EnvironmentGuard config("XDG_CONFIG_HOME", home / ".config");
        const std::vector<CleanupRule> presets = CleanupRule::presets(home.path());
        ASSERT_EQ(presets.size(), 2u) << c.name;
        // $HOME in the file stands for the home passed to presets: HOME itself is not changed
        // here, yet the localised folder is expected below the temporary home.
        EXPECT_EQ(presets[0].locationPrefix, home / c.expected) << c.name;

        const std::string stored = R"([{"id":"autopilot.preset.downloads-30d-100mb","name":"Downloads",)"
                                   R"("locationPrefix":"~/Downloads","minimumSize":100000000,"olderThanDays":30}])";
        // The stored text keeps its tilde in each case, even where a fresh preset would point to
        // the localised folder.
        EXPECT_EQ(CleanupRule::rulesFromStoredJson(stored).at(0).locationPrefix, "~/Downloads") << c.name;
    }
}

TEST(CleanupRuleTest, DraftHasAnUppercaseUuidAndNoConditions) {
    const CleanupRule a = CleanupRule::makeDraft();
    const CleanupRule b = CleanupRule::makeDraft();
    // 32 hexadecimal digits and 4 hyphens make 36 characters. The next check rules out lowercase
    // digits.
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.name, "New rule");
    EXPECT_TRUE(a.isEnabled);
    EXPECT_EQ(a.conditionSummary(), "Add at least one condition.");
}

TEST(CleanupRuleTest, SummarizesConditionsInTheirOrder) {
    struct Case {
        CleanupRule rule;
        std::string summary;
    };
    // A minimum size of 0 still counts as a condition, because presence decides and not the value.
    // The last case sets every condition and so fixes the full order: location, extensions,
    // categories, size, modified, last opened.
    const std::vector<Case> cases = {
        {CleanupRule::make("i", "n", true, std::nullopt, {FileCategory::video, FileCategory::audio},
                           {}, std::nullopt, std::nullopt, std::nullopt),
         "Video, Audio"},
        {CleanupRule::make("i", "n", true, std::nullopt, {}, {}, 0, std::nullopt, std::nullopt),
         "\u2265 0 bytes"},
        {CleanupRule::make("i", "n", false, "~/Movies", {FileCategory::video}, {"mov"},
                           1'500'000'000, 10, 20),
         "in ~/Movies \u00B7 mov \u00B7 Video \u00B7 \u2265 1.5 GB \u00B7 modified over 10d ago "
         "\u00B7 last opened over 20d ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule.conditionSummary(), c.summary);
}

TEST(CleanupRuleTest, EncodesTheDraftWithOnlyTheRequiredKeys) {
    const CleanupRule draft = CleanupRule::makeDraft();
    const nlohmann::json object = draft.toJson();
    EXPECT_EQ(object["categories"], nlohmann::json::array());
    EXPECT_EQ(object["extensions"], nlohmann::json::array());
    EXPECT_EQ(object["isEnabled"], true);
    for (const char* key :
         {"locationPrefix", "minimumSize", "olderThanDays", "lastOpenedBeforeDays"}) {
        // Asks with contains because operator[] on a const json object requires the key to exist.
        EXPECT_FALSE(object.contains(key)) << key;
    }
    const auto stored = CleanupRule::encodeStored({draft});
    ASSERT_TRUE(stored);
    // Compact, keys sorted.
    EXPECT_EQ(stored->find('\n'), std::string::npos);
    EXPECT_LT(stored->find("\"categories\""), stored->find("\"name\""));
}

TEST(CleanupRuleTest, StoredListsRoundTrip) {
    // "/srv/" is already "/srv" once make returns, so the decoded rules can equal these. The first
    // rule also shows that an empty name survives storage.
    const std::vector<CleanupRule> rules = {
        CleanupRule::make("a", "", false, "/srv/", {FileCategory::logs, FileCategory::caches},
                          {"log"}, 5, 7, 9),
        CleanupRule::make("b", "Second", true, std::nullopt, {}, {}, std::nullopt, std::nullopt,
                          std::nullopt),
    };
    const auto stored = CleanupRule::encodeStored(rules);
    ASSERT_TRUE(stored);
    EXPECT_EQ(CleanupRule::rulesFromStoredJson(*stored), rules);
    EXPECT_TRUE(CleanupRule::rulesFromStoredJson("[]").empty());
}

TEST(CleanupRuleTest, ReadsMinimalAndLenientObjects) {
    // Missing conditions are simply absent, a missing isEnabled means enabled, and a null
    // isEnabled or an unknown key does not reject the object.
    const auto rules = CleanupRule::rulesFromStoredJson(
        R"([{"id":"x","name":"Only"},{"id":"y","name":"","extensions":[".Zip"],"isEnabled":null,"extra":1}])");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].name, "Only");
    EXPECT_TRUE(rules[0].isEnabled);
    EXPECT_EQ(rules[0].conditionSummary(), "Add at least one condition.");
    EXPECT_EQ(rules[1].name, "");
    EXPECT_EQ(rules[1].extensions, std::vector<std::string>{"zip"});
}

TEST(CleanupRuleTest, AnyBadElementGivesThePresets) {
    // The first text holds a valid rule before the bad one: decoding is all or nothing, so the
    // valid rule is not kept either. The others cover a missing name, an unknown category, wrong
    // value types, an object in place of the list and text that is not JSON.
    const std::vector<std::string> bad = {
        R"([{"id":"ok","name":"fine"},{"id":"","name":"x"}])",
        R"([{"id":"x"}])",
        R"([{"id":"x","name":"y","categories":[20]}])",
        R"([{"id":"x","name":"y","minimumSize":"big"}])",
        R"([{"id":"x","name":"y","olderThanDays":1.5}])",
        R"([{"id":"x","name":"y","isEnabled":1}])",
        R"({"id":"x","name":"y"})",
        "not json",
    };
    for (const auto& text : bad) {
        EXPECT_EQ(CleanupRule::rulesFromStoredJson(text), CleanupRule::presets()) << text;
    }
    // fromJson reports the failure to its caller; the fallback to the presets belongs to
    // rulesFromStoredJson.
    const auto missingId = CleanupRule::fromJson(nlohmann::json{{"name", "x"}});
    ASSERT_FALSE(missingId.ok());
    EXPECT_EQ(missingId.error(), "A cleanup rule needs an id and a name.");
}

}  // namespace
}  // namespace tarnwick
