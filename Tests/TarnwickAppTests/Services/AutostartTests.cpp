// The login item: the Exec quoting, a file desktop-file-validate accepts, the
// enabled status and disabling.

#include "Tarnwick/Services/Autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "Support/ChildProcess.h"
#include "Support/LinkedFiles.h"
#include "Support/TempDir.h"
#include "TarnwickCore/System/Shell.h"

namespace tarnwick::testing {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AutostartTest, ExecFollowsTheDesktopEntryQuotingRules) {
    const std::pair<std::string, std::string> table[] = {
        {"/usr/bin/tarnwick-app", R"("/usr/bin/tarnwick-app")"},
        {"/opt/my apps/tarnwick-app", R"("/opt/my apps/tarnwick-app")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/a`b", R"("/opt/a\\`b")"},
        {"/opt/a$b", R"("/opt/a\\$b")"},
        {"/opt/a\\b", R"("/opt/a\\\\b")"},
        {"/opt/50%/app", R"("/opt/50%%/app")"},
        {"/opt/a\nb", R"("/opt/a\nb")"},
    };
    for (const auto& [path, exec] : table) EXPECT_EQ(desktopExecValue(path), exec) << path;
    EXPECT_EQ(desktopExecValue("/opt/\xff/app"), std::nullopt);
}

TEST(AutostartTest, EnablingWritesAValidEntryAndDisablingRemovesIt) {
    TempDir config;
    XdgAutostart autostart(config.path(), "/opt/my apps/tarnwick-app");
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_EQ(contents(config / "autostart/tarnwick.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=com.tarnwick.app\n"
              "Exec=\"/opt/my apps/tarnwick-app\"\n");
    const auto validation = Shell::run("/usr/bin/desktop-file-validate", {autostart.entryPath()}, 30);
    ASSERT_TRUE(validation);
    EXPECT_TRUE(validation->succeeded()) << validation->standardOutput << validation->standardError;

    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);  // already gone
}

const std::string kOff = "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
const std::string kOn =
    "[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=com.tarnwick.app\nExec=\"/usr/bin/tarnwick-app\"\n";

// An entry whose name is a symbolic link (a dotfile manager's) is written
// through it when enabled: the link stays, the file it leads to gets the
// entry and keeps its mode. A dangling link, or one into a read-only store,
// is refused, and left alone.
TEST(AutostartTest, AnEntryThatIsALinkIsWrittenThroughIt) {
    const struct {
        LinkShape shape;
        bool written;
        bool readOnlyTarget = false;
    } table[] = {
        {LinkShape::absolute, true},
        {LinkShape::chain, true},
        {LinkShape::dangling, false},
        {LinkShape::absolute, false, true},
    };
    for (const auto& [shape, written, readOnlyTarget] : table) {
        SCOPED_TRACE(static_cast<int>(shape) + (readOnlyTarget ? 100 : 0));
        TempDir config;
        const LinkedFile file = makeLinkedFile(config, "autostart", "tarnwick.desktop", shape, kOff, 0600);
        const auto body = [&]() -> std::string {
            XdgAutostart autostart(config.path(), "/usr/bin/tarnwick-app");
            const auto failure = autostart.setEnabled(true);
            if (failure.has_value() == written) return failure ? *failure : "the entry was written";
            if (autostart.isEnabled() != written) return "enabled reads " + std::to_string(!written);
            return checkWrittenThroughLink(file, written ? kOn : kOff, 0600);
        };
        const ChildRun run = readOnlyTarget
                                 ? runWithReadOnlyFolder(std::filesystem::path(file.target).parent_path(), body)
                                 : ChildRun{true, body()};
        if (!run.setUp) {
            std::cout << "a link into a read-only store: skipped, no right to make a mount namespace here\n";
            continue;
        }
        EXPECT_EQ(run.failure, "");
    }
}

// The autostart folder is shared by every desktop program, and may be the
// user's own through a link: enabling sweeps only the leftovers of the
// entry's own earlier writes.
TEST(AutostartTest, EnablingSweepsOnlyTheEntrysOwnLeftovers) {
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute}) {
        SCOPED_TRACE(static_cast<int>(shape));
        TempDir config;
        const LinkedFile file = makeLinkedFile(config, "autostart", "tarnwick.desktop", shape, kOff, 0600);
        const PlantedTemporaries planted = plantStaleTemporaries(file);
        XdgAutostart autostart(config.path(), "/usr/bin/tarnwick-app");
        EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
        EXPECT_EQ(checkOnlyOwnTemporarySwept(planted), "");
        EXPECT_EQ(checkWrittenThroughLink(file, kOn, 0600), "");
    }
}

// An entry the user made read-only (plain or at the end of a link, or in a
// read-only folder) is not replaced when enabling, root or not; one that is
// replaced keeps its mode. Disabling removes it all the same: that is what
// off means.
TEST(AutostartTest, AnEntryTheUserCannotWriteIsNotReplacedButIsRemovedWhenOff) {
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute}) {
        for (const UserFileMode& c : kUserFileModes) {
            SCOPED_TRACE(std::string(c.what) + (shape == LinkShape::plain ? ", plain" : ", through a link"));
            TempDir config;
            const LinkedFile file = makeLinkedFile(config, "autostart", "tarnwick.desktop", shape, kOff, c.mode);
            XdgAutostart autostart(config.path(), "/usr/bin/tarnwick-app");
            {
                const ReadOnlyFolder closed(file, c.readOnlyFolder);
                const auto failure = autostart.setEnabled(true);
                EXPECT_EQ(failure.has_value(), !c.written) << failure.value_or("");
                if (failure) {
                    EXPECT_NE(failure->find("Permission denied"), std::string::npos) << *failure;
                }
                EXPECT_EQ(checkWrittenThroughLink(file, c.written ? kOn : kOff, c.mode), "");
            }
            EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(autostart.entryPath())));
        }
    }
}

TEST(AutostartTest, AnEntrySwitchedOffOrUnreadableCountsAsDisabled) {
    TempDir config;
    XdgAutostart autostart(config.path(), "/usr/bin/tarnwick-app");
    const std::pair<const char*, bool> table[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
        {"not a desktop entry\n", false},
        {"", false},
    };
    for (const auto& [contents, enabled] : table) {
        config.write("autostart/tarnwick.desktop", contents);
        EXPECT_EQ(autostart.isEnabled(), enabled) << contents;
    }
    XdgAutostart unusable(config.path(), "/opt/\xff/app");
    EXPECT_TRUE(unusable.setEnabled(true).has_value());
}

}  // namespace
}  // namespace tarnwick::testing
