/*
 * Checks the Full Disk Access status values, the list of probed paths, the probe's verdict, the
 * revocation rule and the user-facing texts. On Linux status() simply answers granted, so the
 * verdict logic is exercised by handing fixture paths straight to probe. That verdict is granted
 * if some path opens, denied if something exists but nothing opens, and unknown if nothing exists.
 */
#include "TarnwickCore/System/FullDiskAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using tarnwick::testing::TempDir;

TEST(FullDiskAccessTests, RawValuesRoundTripExactly) {
    for (const auto status : {FullDiskAccessStatus::granted, FullDiskAccessStatus::denied,
                              FullDiskAccessStatus::unknown}) {
        // The parser answers an optional; an empty one compares unequal to any status, so
        // unrecognised text fails here too.
        EXPECT_EQ(fullDiskAccessStatus(rawValue(status)), status);
    }
    EXPECT_EQ(rawValue(FullDiskAccessStatus::granted), "granted");
    // Parsing is an exact match: a different case, a trailing space or empty text all answer
    // absent.
    for (const char* text : {"Granted", "DENIED", "", "granted ", "yes"}) {
        EXPECT_FALSE(fullDiskAccessStatus(text)) << text;
    }
}

TEST(FullDiskAccessTests, LinuxHasNoGate) {
    EXPECT_EQ(FullDiskAccess::status(), FullDiskAccessStatus::granted);
    EXPECT_TRUE(FullDiskAccess::isGranted());
    EXPECT_FALSE(FullDiskAccess::openSystemSettings());
    EXPECT_EQ(FullDiskAccess::explanation(FullDiskAccessStatus::granted),
              "Tarnwick can read every folder on this computer.");
}

TEST(FullDiskAccessTests, ProbePathsPutTheHomeInFront) {
    // The first path is system-wide and stays as it is; the other three are placed under the given
    // home.
    EXPECT_EQ(FullDiskAccess::probePaths("/home/ann"),
              (std::vector<std::string>{"/Library/Application Support/com.apple.TCC/TCC.db",
                                        "/home/ann/Library/Application Support/com.apple.TCC",
                                        "/home/ann/Library/Safari/Bookmarks.plist",
                                        "/home/ann/Library/Mail"}));
}

// The probe over fixture locations. Tests run as root, which opens anything
// that exists, so "exists but cannot be opened" is a dangling symbolic link:
// it exists for lstat and every open fails.
TEST(FullDiskAccessTests, ProbeAnswersByWhatExistsAndOpens) {
    TempDir dir;
    dir.write("readable.db", "x");
    dir.mkdir("folder");
    // The target comes first and the link's name second. Neither target is ever created, which is
    // what leaves both links dangling.
    dir.symlink(dir / "gone", "closed");
    dir.symlink(dir / "gone-too", "closed-folder");
    const std::string missing = dir / "missing";
    // One path that opens outweighs closed or missing ones before it, and one closed path among
    // missing ones is enough for denied.
    const struct {
        const char* what;
        std::vector<std::string> paths;
        FullDiskAccessStatus expected;
    } cases[] = {
        {"a readable file first",
         {dir / "readable.db", dir / "closed"},
         FullDiskAccessStatus::granted},
        {"a readable folder after closed ones",
         {missing, dir / "closed", dir / "folder"},
         FullDiskAccessStatus::granted},
        {"all exist, none opens",
         {dir / "closed", dir / "closed-folder"},
         FullDiskAccessStatus::denied},
        {"only the last exists and is closed",
         {missing, missing + "2", dir / "closed"},
         FullDiskAccessStatus::denied},
        {"none exists", {missing, missing + "2"}, FullDiskAccessStatus::unknown},
        {"no paths", {}, FullDiskAccessStatus::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(FullDiskAccess::probe(c.paths), c.expected) << c.what;
}

TEST(FullDiskAccessTests, ProbeDoesNotHangOnAFifo) {
    TempDir dir;
    dir.fifo("pipe");
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here.
    // The probe must open it without waiting, and that counts as granted.
    EXPECT_EQ(FullDiskAccess::probe({dir / "pipe"}), FullDiskAccessStatus::granted);
}

TEST(FullDiskAccessTests, RevokedOnlyWhenAGrantIsLost) {
    using S = FullDiskAccessStatus;
    // Dropping from granted to unknown counts as a loss just like dropping to denied. Without a
    // previous status there was no grant to lose.
    const struct {
        std::optional<S> previous;
        S current;
        bool revoked;
    } cases[] = {
        {S::granted, S::denied, true},   {S::granted, S::unknown, true},
        {S::denied, S::granted, false},  {S::unknown, S::denied, false},
        {S::granted, S::granted, false}, {std::nullopt, S::denied, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FullDiskAccessTransition::wasRevoked(c.previous, c.current), c.revoked)
            << (c.previous ? rawValue(*c.previous) : "absent") << " -> " << rawValue(c.current);
    }
}

TEST(FullDiskAccessTests, ExplanationTexts) {
    // The texts are compared word for word, so any rewording has to be made here as well.
    EXPECT_EQ(FullDiskAccess::explanation(FullDiskAccessStatus::denied),
              "Tarnwick cannot read protected folders such as Mail, Messages and Safari data. "
              "Scans will under-report those areas until you grant Full Disk Access.");
    EXPECT_EQ(FullDiskAccess::explanation(FullDiskAccessStatus::unknown),
              "Tarnwick could not determine whether it has Full Disk Access.");
}

}  // namespace
}  // namespace tarnwick
