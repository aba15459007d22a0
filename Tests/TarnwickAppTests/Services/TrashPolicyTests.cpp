#include "Tarnwick/Services/TrashPolicy.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using testing::TempDir;

constexpr const char* kHome = "/home/ann";

PolicyContext context() { return PolicyContext{kHome, {"/", "/mnt/data", "/home/ann/usb"}}; }

struct PolicyCase {
    std::string path;
    CleanupSafety safety;
    std::optional<std::string> reason;
    bool refused = false;
};

const std::string kSystemFolder = " is inside a protected system folder.";
const std::string kCritical = " is a critical system location.";
const std::string kInsideLibrary =
    "This is inside your Library folder and may be needed by an app or by Linux.";

TEST(CriticalPathPolicy, GradesAndRefusesByTable) {
    const std::vector<PolicyCase> cases = {
        {"/home/ann", CleanupSafety::caution, "This is your home folder."},
        {"/home/ann/", CleanupSafety::caution, "This is your home folder."},
        {"/home/ann/notes.txt", CleanupSafety::safe, std::nullopt},
        {"/Users", CleanupSafety::caution, "\"/Users\"" + kCritical},
        {"/Users/Shared/a.txt", CleanupSafety::safe, std::nullopt},
        {"/Volumes", CleanupSafety::caution, "\"/Volumes\"" + kSystemFolder},
        {"/Volumes/Data", CleanupSafety::caution, "\"/Volumes/Data\"" + kSystemFolder},
        {"/Volumes/Data/Projects/a.txt", CleanupSafety::safe, std::nullopt},
        {"/usr/local/bin/tool", CleanupSafety::safe, std::nullopt},
        {"/usr/bin/true", CleanupSafety::caution, "\"/usr/bin/true\"" + kSystemFolder},
        {"/Library/Fonts/x.ttf", CleanupSafety::caution, "\"/Library/Fonts/x.ttf\"" + kSystemFolder},
        {"/etc/passwd", CleanupSafety::caution, "\"/etc/passwd\"" + kSystemFolder},
        {"/home/ann/Library", CleanupSafety::caution, "This is your Library folder."},
        {"/home/ann/Library/Caches/com.example", CleanupSafety::safe, std::nullopt},
        {"/home/ann/Library/Developer/CoreSimulator/Caches/dyld", CleanupSafety::safe, std::nullopt},
        {"/home/ann/Library/Preferences/com.example.plist", CleanupSafety::caution, kInsideLibrary},
        {"/home/ann/Library/Mail", CleanupSafety::caution, kInsideLibrary},
        {"/home/ann/Documents", CleanupSafety::reviewNeeded, "This is your Documents folder."},
        {"/home/ann/Documents/a.txt", CleanupSafety::safe, std::nullopt},
        {"/home/ann/./.ssh", CleanupSafety::reviewNeeded, "This is your SSH folder."},
        // Linux system locations: refused exactly, graded below.
        {"/", CleanupSafety::caution, "\"/\"" + kCritical, true},
        {"/home", CleanupSafety::caution, "\"/home\"" + kCritical, true},
        {"/boot", CleanupSafety::caution, "\"/boot\"" + kCritical, true},
        {"/usr", CleanupSafety::caution, "\"/usr\"" + kCritical, true},
        {"/proc/", CleanupSafety::caution, "\"/proc\"" + kCritical, true},
        {"/mnt/data", CleanupSafety::caution, "\"/mnt/data\"" + kCritical, true},
        {"/home/ann/usb", CleanupSafety::caution, "\"/home/ann/usb\"" + kCritical, true},
        {"/boot/vmlinuz", CleanupSafety::caution, "\"/boot/vmlinuz\"" + kSystemFolder},
        {"/sys/kernel", CleanupSafety::caution, "\"/sys/kernel\"" + kSystemFolder},
        {"/lib64/ld.so", CleanupSafety::caution, "\"/lib64/ld.so\"" + kSystemFolder},
        {"/mnt/data/x", CleanupSafety::safe, std::nullopt},
        {"/library-notes", CleanupSafety::safe, std::nullopt},
    };
    for (const PolicyCase& item : cases) {
        SCOPED_TRACE(item.path);
        PolicyGrade grade = CriticalPathPolicy::evaluate(item.path, context());
        EXPECT_EQ(grade.safety, item.safety);
        EXPECT_EQ(grade.reason, item.reason);
        EXPECT_EQ(grade.refused, item.refused);
    }
}

TEST(CriticalPathPolicy, MountPointsComeFromTheMountTable) {
    TempDir dir;
    dir.write("mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 8:17 / /mnt/my\\040disk rw,relatime shared:2 - ext4 /dev/sdb1 rw\n");
    PolicyContext withTable{kHome, PolicyContext::readMountPoints(dir / "mountinfo")};
    EXPECT_EQ(withTable.mountPoints, (std::set<std::string>{"/", "/mnt/my disk"}));
    EXPECT_TRUE(CriticalPathPolicy::evaluate("/mnt/my disk", withTable).refused);
    EXPECT_FALSE(CriticalPathPolicy::evaluate("/mnt/my disk/a", withTable).refused);
    EXPECT_TRUE(PolicyContext::readMountPoints(dir / "missing").empty());
}

TEST(CriticalPathPolicy, EnclosingBundleIsTheOutermostAppFolder) {
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("/Applications/A.app/Contents/B.APP/x"),
              "/Applications/A.app");
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("//opt//Tool.App"), "/opt/Tool.App");
    EXPECT_EQ(CriticalPathPolicy::enclosingAppBundlePath("/opt/app/x"), std::nullopt);
}

void writeInfoPlist(const std::string& bundle, const std::string& identifier) {
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
        << identifier << "</string></dict></plist>\n";
}

TEST(CriticalPathPolicy, ProtectedApplicationsAreFoundWhereverTheyLive) {
    TempDir home;
    home.mkdir("Apps/Falcon.app/Contents/MacOS");
    writeInfoPlist(home / "Apps/Falcon.app", "com.crowdstrike.falcon.App");
    home.mkdir("Apps/Plain.app/Contents");
    writeInfoPlist(home / "Apps/Plain.app", "com.example.plain");
    const std::string h = home.path();

    struct Case {
        std::string path;
        bool protectedApp;
    };
    const std::vector<Case> cases = {
        {h + "/Apps/Falcon.app", true},
        {h + "/Apps/Falcon.app/Contents/MacOS/falcon", true},
        {h + "/Apps/Plain.app", false},
        {h + "/Library/Application Support/com.crowdstrike.falcon", true},
        {h + "/Library/Preferences/ByHost/com.crowdstrike.x.plist", true},
        {h + "/Library/Caches/com.example.app", false},
        {"/Library/LaunchDaemons/com.crowdstrike.falcond.plist", true},
        {"/Library/LaunchDaemons/com.example.plist", false},
        {h + "/Library/Group Containers/X9TEAM.com.crowdstrike.shared", true},
        {h + "/Library/Group Containers/group.com.example", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        const auto* rule = CriticalPathPolicy::protectedApplicationMatch(item.path, h);
        EXPECT_EQ(rule != nullptr, item.protectedApp);
        if (rule != nullptr) EXPECT_EQ(rule->reason, ProtectedApplications::endpointSecurityReason);
    }
}

TEST(TrashPlan, SplitDatabaseFamiliesNeedReview) {
    TempDir dir;
    dir.write("db/app.sqlite", "x");
    dir.write("db/app.sqlite-wal", "x");
    dir.write("home/Library/Caches/c.db", "x");
    dir.write("home/Library/Caches/c.db-wal", "x");
    dir.write("home/Library/Mail/m.db", "x");
    dir.write("home/Library/Mail/m.db-wal", "x");
    PolicyContext inTemp{dir / "home", {}};
    const std::string reason(SQLiteSidecarFiles::reviewReason);

    TrashPlan plan = trashPlan({{dir / "db/app.sqlite", false},
                                {dir / "home/Library/Caches/c.db", false},
                                {dir / "home/Library/Mail/m.db", false}},
                               inTemp);
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(plan.items[0].reason, reason);
    EXPECT_EQ(plan.items[1].safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(plan.items[1].reason, reason);
    EXPECT_EQ(plan.items[2].safety, CleanupSafety::caution);
    EXPECT_EQ(plan.items[2].reason, kInsideLibrary);
    EXPECT_TRUE(plan.hasCritical());

    TrashPlan whole = trashPlan({{dir / "db/app.sqlite", false}, {dir / "db/app.sqlite-wal", false}}, inTemp);
    EXPECT_FALSE(whole.hasCritical());
    EXPECT_FALSE(TrashPlan{}.hasCritical());
}

TEST(TrashPlan, WarningSummaryKeepsDistinctReasonsAndCountsTheRest) {
    auto items = [](int reasons) {
        std::vector<TrashPlanItem> list;
        for (int i = 0; i < reasons; ++i) {
            list.push_back({{"/x/f" + std::to_string(i), false}, CleanupSafety::caution, "r" + std::to_string(i)});
            list.push_back({{"/x/again" + std::to_string(i), false}, CleanupSafety::caution, "r" + std::to_string(i)});
        }
        list.push_back({{"/x/safe", false}, CleanupSafety::safe, std::nullopt});
        return list;
    };
    const std::string nine = systemFileWarningReasonSummary(items(9));
    EXPECT_EQ(nine,
              "f0 \u2014 r0\nf1 \u2014 r1\nf2 \u2014 r2\nf3 \u2014 r3\nf4 \u2014 r4\nf5 \u2014 r5\n"
              "f6 \u2014 r6\n\u2026and 2 more");
    const std::string eight = systemFileWarningReasonSummary(items(8));
    EXPECT_EQ(std::count(eight.begin(), eight.end(), '\n'), 7);
    EXPECT_EQ(eight.find("more"), std::string::npos);
    EXPECT_EQ(systemFileWarningReasonSummary(items(0)), "");
}

}  // namespace
}  // namespace tarnwick
