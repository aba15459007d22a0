/*
 * Checks the enums, actions, findings and snapshot parsing behind the space savers by calling each
 * with fixed input and comparing exact results. Raw texts are compared byte for byte and in both
 * directions, from value to text or JSON and back. The snapshot tests feed canned listing text to
 * the parser and compare local times, so they run under a time zone set by a guard that restores
 * the process environment afterwards. One test asks for a live listing, and it runs only where the
 * snapshot tool is absent.
 */
#include "TarnwickCore/Reclaim/SpaceSavers.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

// The local time of a date as "YYYY-MM-DD HH:MM:SS".
std::string localText(Date date) {
    // The fraction of a second goes here, and localtime_r reads the zone that the last tzset call
    // put in force. The text is therefore the time in whatever zone a living TimeZoneGuard has
    // chosen.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

// Runs a test body under a chosen time zone and puts the old one back.
class TimeZoneGuard {
  public:
    explicit TimeZoneGuard(const char* zone) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the environment changes.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs at the end of the test even when an ASSERT returns early, so a later test in the same
    // process does not inherit the chosen zone.
    ~TimeZoneGuard() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all. The destructor then unsets it instead of writing an empty
    // text, which the C library treats differently from no TZ.
    std::optional<std::string> saved_;
};

// Pins the length, the ends and the numbering of the kind list, so inserting, dropping or
// reordering a kind shows up here.
TEST(SpaceSaverKindTests, RawValuesRoundTripAndGroupsFollowTheTable) {
    const auto& kinds = allSpaceSaverKinds();
    ASSERT_EQ(kinds.size(), 31u);
    EXPECT_EQ(kinds.front(), SpaceSaverKind::xcodeDerivedData);
    EXPECT_EQ(kinds.back(), SpaceSaverKind::applicationCaches);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The numeric value of a kind has to equal its place in the list: the first is 0 and the
        // last is 30.
        EXPECT_EQ(static_cast<std::size_t>(kinds[i]), i);
        EXPECT_EQ(spaceSaverKindFromRawValue(rawValue(kinds[i])), kinds[i]);
        // insert reports false in its second member when the text is already in the set, so two
        // kinds sharing one raw text fail here.
        EXPECT_TRUE(seen.insert(rawValue(kinds[i])).second) << rawValue(kinds[i]);
    }

    struct Case {
        std::string_view raw;
        SpaceSaverGroup group;
    };
    const Case cases[] = {
        {"xcodeDerivedData", SpaceSaverGroup::developer},
        {"androidVirtualDevices", SpaceSaverGroup::developer},
        {"nodeModules", SpaceSaverGroup::developer},
        {"deviceBackups", SpaceSaverGroup::backups},
        {"mailDownloads", SpaceSaverGroup::system},
        {"trash", SpaceSaverGroup::system},
        {"downloadsClutter", SpaceSaverGroup::files},
        {"cleanupRule", SpaceSaverGroup::files},
        {"timeMachineSnapshots", SpaceSaverGroup::backups},
        {"applicationCaches", SpaceSaverGroup::system},
    };
    for (const Case& c : cases) {
        const auto kind = spaceSaverKindFromRawValue(c.raw);
        // An ASSERT, because the next line dereferences the optional and an unknown text would
        // leave it empty.
        ASSERT_TRUE(kind.has_value()) << c.raw;
        EXPECT_EQ(group(*kind), c.group) << c.raw;
    }
    // The lookup is case sensitive: "trash" is a kind, "Trash" is not.
    EXPECT_FALSE(spaceSaverKindFromRawValue("Trash").has_value());
    EXPECT_FALSE(spaceSaverKindFromRawValue("").has_value());
}

TEST(SpaceSaverKindTests, JsonIsTheRawText) {
    nlohmann::json json = SpaceSaverKind::pnpmStore;
    EXPECT_EQ(json, "pnpmStore");
    auto back = spaceSaverKindFromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), SpaceSaverKind::pnpmStore);
    // Text in the wrong case and a value that is not text both come back as an error result, not
    // as an exception or a default kind.
    EXPECT_FALSE(spaceSaverKindFromJson("PnpmStore").ok());
    EXPECT_FALSE(spaceSaverKindFromJson(3).ok());
}

TEST(SpaceSaverGroupTests, OrderTextsAndDisplayNames) {
    struct Case {
        SpaceSaverGroup group;
        std::string_view raw;
        std::string_view display;
    };
    const Case cases[] = {
        {SpaceSaverGroup::developer, "developer", "Developer Junk"},
        {SpaceSaverGroup::system, "system", "Caches & Logs"},
        {SpaceSaverGroup::backups, "backups", "Backups & Snapshots"},
        {SpaceSaverGroup::files, "files", "Big & Forgotten Files"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The position in the table is the position in kAllSpaceSaverGroups, so this also fixes
        // the order of the groups.
        EXPECT_EQ(kAllSpaceSaverGroups[i], cases[i].group);
        EXPECT_EQ(rawValue(cases[i].group), cases[i].raw);
        EXPECT_EQ(displayName(cases[i].group), cases[i].display);
        EXPECT_EQ(spaceSaverGroupFromRawValue(cases[i].raw), cases[i].group);
        nlohmann::json json = cases[i].group;
        EXPECT_EQ(json, std::string(cases[i].raw));
    }
    EXPECT_FALSE(spaceSaverGroupFromRawValue("Developer").has_value());
    EXPECT_FALSE(spaceSaverGroupFromJson(nullptr).ok());
}

TEST(SpaceSaverActionTests, TitlesAndEquality) {
    EXPECT_EQ(SpaceSaverAction::runCommand("x").title(), "Show Command");
    EXPECT_EQ(SpaceSaverAction::trash().title(), "Move to Trash");
    EXPECT_EQ(SpaceSaverAction::openLocation().title(), "Show in File Manager");
    EXPECT_EQ(SpaceSaverAction::emptyTrash().title(), "Empty Trash");
    EXPECT_EQ(SpaceSaverAction::evict().title(), "Remove Download");

    EXPECT_EQ(SpaceSaverAction::runCommand("a"), SpaceSaverAction::runCommand("a"));
    EXPECT_NE(SpaceSaverAction::runCommand("a"), SpaceSaverAction::runCommand("b"));
    // An empty command is still a command: the kind is compared first, not just the text.
    EXPECT_NE(SpaceSaverAction::runCommand(""), SpaceSaverAction::trash());
    EXPECT_NE(SpaceSaverAction::trash(), SpaceSaverAction::openLocation());
    // Only a command's own text counts: a stray text on another kind does not.
    EXPECT_EQ(SpaceSaverAction::trash(), (SpaceSaverAction{SpaceSaverAction::Kind::trash, "x"}));
}

TEST(SpaceSaverFindingTests, ReclaimableDefaultsToAllocatedAndSizesFollowTheMode) {
    // The three sizes in the argument list are apparent 100, allocated 40 and no reclaimable size,
    // so the reclaimable size must become 40 and not 100.
    const SpaceSaverFinding withoutReclaimable(
        "id", SpaceSaverKind::largeFiles, "t", "s", "e", {"/a"}, 100, 40, std::nullopt, 1,
        CleanupSafety::safe, SpaceSaverAction::trash(), FileCategory::other, true);
    EXPECT_EQ(withoutReclaimable.reclaimableSize, 40);
    EXPECT_EQ(withoutReclaimable.sizeFor(SizeMode::apparent), 100);
    EXPECT_EQ(withoutReclaimable.sizeFor(SizeMode::allocated), 40);
    EXPECT_EQ(withoutReclaimable.sizeFor(SizeMode::reclaimable), 40);

    SpaceSaverFinding withReclaimable = withoutReclaimable;
    // The field is changed after construction and sizeFor follows it, so the fallback to the
    // allocated size is settled when the finding is built.
    withReclaimable.reclaimableSize = 7;
    EXPECT_EQ(withReclaimable.sizeFor(SizeMode::reclaimable), 7);
    EXPECT_NE(withReclaimable, withoutReclaimable);

    // Paths compare as a sequence: the same two paths in another order make a different finding.
    SpaceSaverFinding reordered = withoutReclaimable;
    reordered.paths = {"/b", "/a"};
    SpaceSaverFinding other = withoutReclaimable;
    other.paths = {"/a", "/b"};
    EXPECT_NE(reordered, other);
}

TEST(TimeMachineSnapshotsTests, ParsesStampsWithAndWithoutTheSuffix) {
    // Has to come before the parse, since a stamp carries no zone and is read as local time.
    TimeZoneGuard zone("Europe/Berlin");
    // Of the seven lines, the heading, the blank one and the one where the prefix does not stand
    // at the start are dropped. The indented line counts once its leading blanks are gone.
    const auto snapshots = TimeMachineSnapshots::parse(
        "Snapshots for volume group containing disk /:\n"
        "com.apple.TimeMachine.2024-03-05-141516.local\n"
        "\n"
        "  \tcom.apple.TimeMachine.2024-03-05-141516\n"
        "com.apple.TimeMachine.yesterday.local\n"
        "com.apple.TimeMachine.2024-02-30-000000.local\n"
        "other.com.apple.TimeMachine.2024-03-05-141516\n");
    ASSERT_EQ(snapshots.size(), 4u);

    EXPECT_EQ(snapshots[0].name, "com.apple.TimeMachine.2024-03-05-141516.local");
    EXPECT_EQ(snapshots[0].stamp, "2024-03-05-141516");
    ASSERT_TRUE(snapshots[0].date.has_value());
    EXPECT_EQ(localText(*snapshots[0].date), "2024-03-05 14:15:16");
    // 14:15:16 in Berlin (UTC+1 in March before the change) is 13:15:16 UTC.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*snapshots[0].date), 1709644516);

    EXPECT_EQ(snapshots[1].name, "com.apple.TimeMachine.2024-03-05-141516");
    EXPECT_EQ(snapshots[1].stamp, "2024-03-05-141516");
    EXPECT_EQ(snapshots[1].date, snapshots[0].date);

    EXPECT_EQ(snapshots[2].stamp, "yesterday");
    EXPECT_FALSE(snapshots[2].date.has_value());
    // February 2024 has 29 days. The stamp is kept as text but gets no date, where a plain mktime
    // would have rolled it over to 1 March.
    EXPECT_EQ(snapshots[3].stamp, "2024-02-30-000000");
    EXPECT_FALSE(snapshots[3].date.has_value());
}

TEST(TimeMachineSnapshotsTests, OutputWithoutSnapshotLinesGivesNothing) {
    EXPECT_TRUE(TimeMachineSnapshots::parse("").empty());
    EXPECT_TRUE(TimeMachineSnapshots::parse("\n\n").empty());
    EXPECT_TRUE(TimeMachineSnapshots::parse("Snapshots for disk /:\n").empty());
}

TEST(TimeMachineSnapshotsTests, CommandsAreTextWithTheStampOrVolume) {
    // The date is left empty on purpose: the delete command is built from the stamp alone, so an
    // entry with an unreadable date can still be named in it.
    const LocalSnapshot snapshot{"com.apple.TimeMachine.2024-03-05-141516.local",
                                 "2024-03-05-141516", std::nullopt};
    EXPECT_EQ(TimeMachineSnapshots::deleteCommand(snapshot),
              "tmutil deletelocalsnapshots 2024-03-05-141516");
    EXPECT_EQ(TimeMachineSnapshots::deleteAllCommand("/"), "tmutil deletelocalsnapshots /");
}

TEST(TimeMachineSnapshotsTests, TheListingIsEmptyWithoutTheTool) {
    // Where the tool can be executed the listing depends on the machine, so only the case of a
    // missing tool has a fixed answer.
    if (::access(std::string(TimeMachineSnapshots::kToolPath).c_str(), X_OK) == 0) {
        GTEST_SKIP() << "this system has the snapshot tool";
    }
    EXPECT_TRUE(TimeMachineSnapshots::list("/").empty());
}

}  // namespace
}  // namespace tarnwick
