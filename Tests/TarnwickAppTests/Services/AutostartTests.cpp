// The login item: the Exec quoting, a file desktop-file-validate accepts, the
// enabled status and disabling.

#include "Tarnwick/Services/Autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

// An entry whose name is a symbolic link (a dotfile manager's) is written
// through it when enabled: the link stays, the file it leads to gets the
// entry and keeps its mode. A dangling link is refused, and left alone.
TEST(AutostartTest, AnEntryThatIsALinkIsWrittenThroughIt) {
    const std::pair<LinkShape, bool> table[] = {
        {LinkShape::absolute, true},
        {LinkShape::chain, true},
        {LinkShape::dangling, false},
    };
    const std::string off = "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
    const std::string on =
        "[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=com.tarnwick.app\nExec=\"/usr/bin/tarnwick-app\"\n";
    for (const auto& [shape, written] : table) {
        SCOPED_TRACE(static_cast<int>(shape));
        TempDir config;
        const LinkedFile file = makeLinkedFile(config, "autostart", "tarnwick.desktop", shape, off, 0600);
        XdgAutostart autostart(config.path(), "/usr/bin/tarnwick-app");
        const auto failure = autostart.setEnabled(true);
        EXPECT_EQ(failure.has_value(), !written);
        EXPECT_EQ(autostart.isEnabled(), written);
        EXPECT_EQ(checkWrittenThroughLink(file, written ? on : off, 0600), "");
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
