// Tests of the support and snapshot folder locations under the XDG rules.
#include "TarnwickCore/Store/SupportPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick {
namespace {

// Both inputs are passed in as arguments, so this table does not depend on the environment of the
// machine running it.
TEST(SupportPaths, FollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // An absolute first value wins and needs no home. Otherwise an absolute home gets .local/share
    // appended, and with neither the result is an empty string rather than a relative path.
    const std::vector<Case> cases = {
        {"/data", "/home/ann", "/data/Tarnwick"},
        {"/data/", "/home/ann", "/data/Tarnwick"},
        {std::nullopt, "/home/ann", "/home/ann/.local/share/Tarnwick"},
        {"", "/home/ann", "/home/ann/.local/share/Tarnwick"},               // empty: ignored
        {"relative/data", "/home/ann", "/home/ann/.local/share/Tarnwick"},  // not absolute: ignored
        {std::nullopt, "/", "/.local/share/Tarnwick"},
        {"/data", std::nullopt, "/data/Tarnwick"},
        {std::nullopt, std::nullopt, ""},
        {"rel", "also/relative", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(supportFolder(c.xdg, c.home), c.expected)
            << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
    }
}

TEST(SupportPaths, ReadsTheEnvironment) {
    // The final 1 overwrites any value already set, so the machine's own home folder cannot leak
    // into the expected paths.
    ASSERT_EQ(::setenv("HOME", "/home/tester", 1), 0);
    ASSERT_EQ(::setenv("XDG_DATA_HOME", "/xdg", 1), 0);
    EXPECT_EQ(supportFolder(), "/xdg/Tarnwick");
    EXPECT_EQ(snapshotsFolder(), "/xdg/Tarnwick/Snapshots");
    // With the variable gone, the next call must read the environment again; a remembered first
    // result would still begin with /xdg.
    ASSERT_EQ(::unsetenv("XDG_DATA_HOME"), 0);
    EXPECT_EQ(snapshotsFolder(), "/home/tester/.local/share/Tarnwick/Snapshots");
}

}  // namespace
}  // namespace tarnwick
