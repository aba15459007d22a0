/*
 * Checks two independent lookups: the three-level safety scale for removals, and the table that
 * decides which application identifiers are protected. Safety levels are taken to their raw
 * string, their display text and JSON and back, then compared and sorted by severity. Identifiers
 * go through a match that returns a rule or null, and the yes/no query must agree with it. The
 * rule table's size and order are fixed here as well, so adding or moving a rule means updating
 * these expectations.
 */
#include "TarnwickCore/Reclaim/CleanupSafety.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

TEST(CleanupSafety, TextsAndRawValuesRoundTrip) {
    const struct {
        CleanupSafety safety;
        std::string raw;
        std::string display;
    } cases[] = {
        {CleanupSafety::safe, "safe", "Safe to remove"},
        {CleanupSafety::reviewNeeded, "reviewNeeded", "Review first"},
        {CleanupSafety::caution, "caution", "Be careful"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.safety), c.raw);
        EXPECT_EQ(displayName(c.safety), c.display);
        EXPECT_EQ(cleanupSafetyFromRawValue(c.raw), c.safety);
        // The JSON library writes a plain enum as its integer unless a conversion is supplied, so
        // this implicit conversion must pick up the one that writes the raw string.
        const nlohmann::json json = c.safety;
        EXPECT_EQ(json, nlohmann::json(c.raw));
        auto decoded = cleanupSafetyFromJson(json);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(*decoded, c.safety);
    }
    // Matching is exact: a different case, a shortened name or a trailing space yields no level,
    // and the JSON decoder has to reject the same inputs.
    for (const char* other : {"Safe", "CAUTION", "review", "", "safe "}) {
        EXPECT_EQ(cleanupSafetyFromRawValue(other), std::nullopt) << other;
        EXPECT_FALSE(cleanupSafetyFromJson(nlohmann::json(other)).ok()) << other;
    }
    // A value of the wrong JSON type has to come back as a failed result, neither throwing nor
    // being read as an enumerator's number.
    EXPECT_FALSE(cleanupSafetyFromJson(nlohmann::json(1)).ok());
}

TEST(CleanupSafety, OrdersBySeverity) {
    EXPECT_LT(CleanupSafety::safe, CleanupSafety::reviewNeeded);
    EXPECT_LT(CleanupSafety::reviewNeeded, CleanupSafety::caution);
    EXPECT_GE(CleanupSafety::caution, CleanupSafety::caution);
    // Unsorted and with a duplicate, so the maximum has to be found at index 2 and the sort has
    // real work to do.
    const std::vector<CleanupSafety> items{CleanupSafety::reviewNeeded, CleanupSafety::safe,
                                           CleanupSafety::caution, CleanupSafety::safe};
    EXPECT_EQ(*std::max_element(items.begin(), items.end()), CleanupSafety::caution);
    std::vector<CleanupSafety> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.front(), CleanupSafety::safe);
    EXPECT_EQ(kAllCleanupSafeties,
              (std::array<CleanupSafety, 3>{CleanupSafety::safe, CleanupSafety::reviewNeeded,
                                            CleanupSafety::caution}));
}

// Identifiers match by prefix, and a prefix need not end at a dot: "com.microsoft.wdavdaemon"
// matches as "com.microsoft.wdav" does, while "com.microsoft.Word" does not.
TEST(ProtectedApplications, MatchesTheFirstRuleIgnoringCase) {
    const struct {
        std::optional<std::string> identifier;
        std::optional<std::string> product;  // absent: not protected
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"com.crowdstrike.falcon.Agent", "CrowdStrike Falcon"},
        {"COM.CrowdStrike.FALCON", "CrowdStrike Falcon"},
        {"com.crowdstrike", std::nullopt},
        {"com.jamf.protect", "Jamf"},
        {"com.jamfsoftware.selfservice", "Jamf"},
        {"com.cisco.anyconnect.gui", "Cisco Secure Client / AnyConnect"},
        {"com.cisco.webex", "Cisco Secure Client / AnyConnect"},
        {"com.microsoft.wdav", "Microsoft Defender"},
        {"com.microsoft.wdavdaemon", "Microsoft Defender"},
        {"com.microsoft.Word", std::nullopt},
        {"io.kandji.kandji-daemon", "Kandji"},
        {"com.zscaler.zscaler", "Zscaler"},
        {"com.tarnwick.app", "Tarnwick"},
        {"com.tarnwick.application", "Tarnwick"},
        {"com.tarnwick.cli", std::nullopt},
        {"org.mozilla.firefox", std::nullopt},
    };
    for (const auto& c : cases) {
        // The view borrows the row's string, which outlives the call; an absent identifier stays
        // absent.
        const auto identifier =
            c.identifier ? std::optional<std::string_view>(*c.identifier) : std::nullopt;
        const ProtectedApplicationRule* rule = ProtectedApplications::match(identifier);
        EXPECT_EQ(rule != nullptr, c.product.has_value()) << c.identifier.value_or("(absent)");
        EXPECT_EQ(ProtectedApplications::isProtected(identifier), c.product.has_value());
        // The expectation above does not stop the test on a mismatch, so both sides are checked
        // before either is dereferenced.
        if (rule != nullptr && c.product) {
            EXPECT_EQ(rule->displayName, *c.product);
        }
    }
}

TEST(ProtectedApplications, RulesCarryTheirReasons) {
    const auto& rules = ProtectedApplications::rules();
    ASSERT_EQ(rules.size(), 13u);
    // With 13 rules this visits indexes 0 to 11 and leaves out the last, which carries a different
    // reason. Adding to i avoids the unsigned wrap that size() - 1 would give on an empty table.
    for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
        EXPECT_EQ(rules[i].reason, ProtectedApplications::endpointSecurityReason);
    }
    EXPECT_EQ(rules.back().reason, ProtectedApplications::selfReason);
    EXPECT_EQ(ProtectedApplications::match("com.tarnwick.app")->reason,
              "Tarnwick can't uninstall itself. Quit Tarnwick, then drag it to the Trash from the "
              "file manager.");
    // The escapes are the UTF-8 bytes of an em dash, so the comparison does not depend on the
    // source file's encoding.
    EXPECT_EQ(ProtectedApplications::endpointSecurityReason,
              "Endpoint security / device management software \xE2\x80\x94 removing it can break "
              "your organization's policies");
    EXPECT_EQ(rules[2].bundleIdentifierPrefixes,
              (std::vector<std::string>{"com.jamf.", "com.jamfsoftware."}));
}

}  // namespace
}  // namespace tarnwick
