/*
 * Checks mount table parsing, volume figures and the lookup of facts about block devices. Parsing
 * gets literal mountinfo text, and the device cases build a small sysfs tree of folders and links
 * in a temporary directory, so their results do not depend on the machine's disks. Two tests do
 * read the running system: one its mount table, the other the volume that holds the temporary
 * directory.
 */
#include "TarnwickCore/Platform/Mounts.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/SysfsFixture.h"
#include "Support/TempDir.h"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::TempDir;

// An escape is a backslash and three octal digits whose value fits in one byte: \040 is 4 * 8 =
// 32, a space, while \777 would be 511 and stays as written. Whatever forms no escape passes
// through unchanged.
TEST(MountsTests, UnescapeDecodesThreeDigitOctalEscapesOnly) {
    const struct {
        const char* field;
        std::string expected;
    } cases[] = {
        {R"(/media/ann/USB\040Stick)", "/media/ann/USB Stick"},
        {R"(/a\011b\012c)", "/a\tb\nc"},
        {R"(/back\134slash)", "/back\\slash"},
        {R"(/high\303\251)", "/high\xC3\xA9"},  // UTF-8 bytes written as escapes
        {R"(/short\04)", R"(/short\04)"},       // fewer than three digits
        {R"(/not\089octal)", R"(/not\089octal)"},
        {R"(/too\777big)", R"(/too\777big)"},  // above 255
        {R"(/trailing\)", R"(/trailing\)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unescapeMountField(c.field), c.expected) << c.field;
}

TEST(MountsTests, ParsesAMountInfoLineWithOptionalFields) {
    // The number of optional fields varies, here master:1 and shared:2, so the file system type
    // has to be found after the lone "-" and not at a fixed position.
    const auto entry = parseMountInfoLine(
        R"(36 35 98:0 /mnt1 /mnt/my\040disk rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue)");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mountID, 36u);
    EXPECT_EQ(entry->parentID, 35u);
    EXPECT_EQ(entry->major, 98u);
    EXPECT_EQ(entry->minor, 0u);
    EXPECT_EQ(entry->root, "/mnt1");
    EXPECT_EQ(entry->mountPoint, "/mnt/my disk");
    EXPECT_EQ(entry->mountOptions, "rw,noatime");
    EXPECT_EQ(entry->fileSystemType, "ext3");
    EXPECT_EQ(entry->source, "/dev/root");
    EXPECT_EQ(entry->superOptions, "rw,errors=continue");
    EXPECT_FALSE(entry->isReadOnlyMount());
}

TEST(MountsTests, RejectsMalformedLines) {
    const char* lines[] = {
        "",
        "36 35 98:0 / / rw",                      // no separator
        "36 35 98:0 / / rw - ext4",               // no source
        "x 35 98:0 / / rw - ext4 /dev/sda1 rw",   // bad id
        "36 35 980 / / rw - ext4 /dev/sda1 rw",   // no major:minor
        "36 35 98:0 / - ext4 /dev/sda1 rw",       // too few fields before "-"
        "36 35 98:x / / rw - ext4 /dev/sda1 rw",  // bad minor
    };
    for (const char* line : lines) EXPECT_FALSE(parseMountInfoLine(line)) << line;
}

// The option must match as a whole between commas: rootcontext=x starts with "ro" but does not
// count, and the place of ro in the list does not matter.
TEST(MountsTests, ReadOnlyMountIsTheRoOptionItself) {
    const struct {
        const char* options;
        bool readOnly;
    } cases[] = {{"ro", true},         {"ro,nosuid", true},      {"nosuid,ro", true},
                 {"rw,nosuid", false}, {"rootcontext=x", false}, {"", false}};
    for (const auto& c : cases) {
        MountEntry entry;
        entry.mountOptions = c.options;
        EXPECT_EQ(entry.isReadOnlyMount(), c.readOnly) << c.options;
    }
}

TEST(MountsTests, ReadMountInfoSkipsBadLinesAndKeepsOrder) {
    TempDir dir;
    dir.write("mountinfo",
              "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "garbage\n"
              "22 21 0:5 / /proc rw - proc proc rw\n");
    // The unparsable line is dropped without ending the read, so three lines give two entries. A
    // missing file gives an empty list.
    const auto entries = readMountInfo(dir / "mountinfo");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].mountPoint, "/proc");
    EXPECT_TRUE(readMountInfo(dir / "missing").empty());
}

TEST(MountsTests, TheSystemMountTableHasARoot) {
    const auto entries = readMountInfo("/proc/self/mountinfo");
    bool hasRoot = false;
    for (const auto& entry : entries) hasRoot = hasRoot || entry.mountPoint == "/";
    EXPECT_TRUE(hasRoot);
}

TEST(MountsTests, StatVolumeReadsFiguresAndFailsForMissingPaths) {
    TempDir dir;
    const auto figures = statVolume(dir.path());
    ASSERT_TRUE(figures);
    // A full volume may have nothing available, so only the total must be above zero.
    EXPECT_GT(figures->total, 0);
    EXPECT_GE(figures->available, 0);
    EXPECT_LE(figures->available, figures->total);
    // Free blocks include those only root may use: never fewer than available.
    EXPECT_GE(figures->free, figures->available);
    EXPECT_LE(figures->free, figures->total);
    EXPECT_FALSE(statVolume(dir / "missing"));
}

// A sysfs tree with an internal NVMe disk, a removable USB stick and a USB
// hard disk that does not call itself removable.
class MountsSysTests : public ::testing::Test {
  protected:
    void SetUp() override {
        const testing::SysfsDisks disks = testing::writeSysfsDisks(dir, "sys");
        // The link is named major:minor and leads to the partition's folder. The two parent steps
        // climb from sys/dev/block to sys, so the disk paths are relative to sys.
        dir.symlink("../../" + disks.nvme + "/nvme0n1p2", "sys/dev/block/259:2");
        dir.symlink("../../" + disks.stick + "/sdb1", "sys/dev/block/8:17");
        dir.symlink("../../" + disks.hdd, "sys/dev/block/8:32");
        dir.mkdir("sys/class/block");
        // Only this partition is also listed by name, which the fallback from number to source
        // name relies on.
        dir.symlink("../../" + disks.nvme + "/nvme0n1p2", "sys/class/block/nvme0n1p2");
    }
    TempDir dir;
};

TEST_F(MountsSysTests, BlockDeviceFactsFollowTheDiskAndItsBus) {
    const std::string sys = dir / "sys";
    const auto internal = blockDeviceFacts(sys, 259, 2, "/dev/nvme0n1p2");
    ASSERT_TRUE(internal);
    EXPECT_FALSE(internal->isRemovable);
    EXPECT_FALSE(internal->isExternalBus);

    const auto stick = blockDeviceFacts(sys, 8, 17, "/dev/sdb1");  // a partition: its disk counts
    ASSERT_TRUE(stick);
    EXPECT_TRUE(stick->isRemovable);
    EXPECT_TRUE(stick->isExternalBus);

    const auto hdd = blockDeviceFacts(sys, 8, 32, "/dev/sdc");  // a whole disk
    ASSERT_TRUE(hdd);
    // This disk denies being removable yet sits on an external bus, so neither fact can be derived
    // from the other.
    EXPECT_FALSE(hdd->isRemovable);
    EXPECT_TRUE(hdd->isExternalBus);
}

TEST_F(MountsSysTests, BlockDeviceFactsFallBackToTheSourceName) {
    const std::string sys = dir / "sys";
    // Btrfs reports an anonymous device number; the source still names the disk.
    EXPECT_TRUE(blockDeviceFacts(sys, 0, 26, "/dev/nvme0n1p2"));
    // No link is named 0:27 and the source is not a device path, so there is nothing left to look
    // up.
    EXPECT_FALSE(blockDeviceFacts(sys, 0, 27, "server:/export"));
    EXPECT_FALSE(blockDeviceFacts(sys, 0, 28, "/dev/../../etc"));
    EXPECT_FALSE(blockDeviceFacts(dir / "nosys", 8, 17, "/dev/sdb1"));
}

TEST(MountsTests, DeviceLinkNameMatchesTheTargetAndDecodesEscapes) {
    TempDir dir;
    dir.mkdir("by-label");
    // The C++ string holds \x20, the escape for a space. The link targets are not created here, so
    // the match rests on the last part of the target, compared with the device's name.
    dir.symlink("../../nvme0n1p2", "by-label/Tarnwick\\x20Root");
    dir.symlink("../../sdb1", "by-label/STICK");
    EXPECT_EQ(deviceLinkName(dir / "by-label", "/dev/nvme0n1p2"), "Tarnwick Root");
    EXPECT_EQ(deviceLinkName(dir / "by-label", "/dev/sdb1"), "STICK");
    EXPECT_FALSE(deviceLinkName(dir / "by-label", "/dev/sdb"));  // whole names only
    EXPECT_FALSE(deviceLinkName(dir / "by-label", "sdb1"));      // not a device path
    EXPECT_FALSE(deviceLinkName(dir / "missing", "/dev/sdb1"));
}

}  // namespace
}  // namespace tarnwick::platform
