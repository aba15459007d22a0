/*
 * Checks how DiskInfo turns a mount table, sysfs links and capacity figures into a sorted list of
 * volumes, and how SpaceMonitor reports changes in them. The DiskInfoTests fixture builds a
 * made-up machine: SetUp writes the table and the links to a temporary directory, and
 * `environment` points the code there, with FakeFigures answering in place of statvfs. The
 * arithmetic, the sort order, the change tracker and the update stream are tested on hand-made
 * values without a thread. The monitor tests poll in the background while the test changes figures
 * or the table, so they read updates from a stream with a generous time limit.
 */
#include "TarnwickCore/System/DiskInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Support/JobWait.h"
#include "Support/SysfsFixture.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

using platform::VolumeFigures;
using tarnwick::testing::TempDir;

// A decimal gigabyte, typed as 64 bits so that products such as 4000 * kGB do not overflow an int.
constexpr std::int64_t kGB = 1'000'000'000;

// statvfs stand-in: the figures of the longest registered path at or above the
// asked one. Thread-safe, and counts the questions so that tests can wait for
// a monitor's polls.
class FakeFigures {
  public:
    // Registering a path again replaces its figures. `free` stays 0 unless given, which is below
    // `available`; such a volume is expected to have no reserve, so that 500 GB with 120 GB
    // available reads as 380 GB used.
    void set(const std::string& path, std::int64_t total, std::int64_t available,
             bool readOnly = false, std::int64_t free = 0) {
        std::lock_guard lock(mutex_);
        figures_[path] = VolumeFigures{total, available, readOnly, free};
    }
    // The figures statvfs gives: block counts in units of `unit` bytes.
    void setBlocks(const std::string& path, std::int64_t unit, std::int64_t blocks,
                   std::int64_t freeBlocks, std::int64_t availableBlocks) {
        set(path, blocks * unit, availableBlocks * unit, false, freeBlocks * unit);
    }
    // A linear search for the deepest registered path. "/media/ann/USB Stick/photos/a.jpg" lies
    // under both "/" and "/media/ann/USB Stick", and the longer key wins. A mount without figures
    // of its own therefore answers with those of its parent, and the result is empty if no key
    // holds the path.
    std::optional<VolumeFigures> get(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Counted under the lock and before the search, so a question without an answer counts
        // too.
        ++calls_;
        std::optional<VolumeFigures> best;
        std::size_t bestLength = 0;
        for (const auto& [key, value] : figures_) {
            if (PathUtil::isAtOrUnder(path, key) && (!best || key.size() > bestLength)) {
                best = value;
                bestLength = key.size();
            }
        }
        return best;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, VolumeFigures> figures_;
    int calls_ = 0;
};

// Keeps the order of the volumes, so comparing the result also checks the sorting.
std::vector<std::string> names(const std::vector<VolumeInfo>& volumes) {
    std::vector<std::string> out;
    for (const auto& volume : volumes) out.push_back(volume.name);
    return out;
}

// Returns a pointer into the given vector, or null if no volume has exactly this path. The vector
// must outlive the pointer, so do not pass a temporary.
const VolumeInfo* find(const std::vector<VolumeInfo>& volumes, const std::string& path) {
    for (const auto& volume : volumes) {
        if (volume.path == path) return &volume;
    }
    return nullptr;
}

// A machine: an NVMe root with a label, a removable USB stick, a USB hard disk
// mounted read-only, two local disks with numbered names, two Btrfs subvolumes,
// an NFS and an sshfs mount, pseudo file systems, a bind mount, a mount under a
// hidden prefix, a single-file bind mount and one mount point mounted twice.
class DiskInfoTests : public ::testing::Test {
  protected:
    // A monitor's thread ends in the background and reads `figures` to the
    // last poll: let it end before the fixture goes.
    void TearDown() override { EXPECT_TRUE(testing::waitForJobsToEnd()); }

    void SetUp() override {
        // The returned disk paths are relative to the sys directory. The links sit two levels
        // below it, in dev/block, which is why their targets start with "../../". Each link is
        // named after the major:minor pair in the third field of the mount table.
        const testing::SysfsDisks disks = testing::writeSysfsDisks(dir, "sys");
        dir.symlink("../../" + disks.nvme + "/nvme0n1p2", "sys/dev/block/259:2");
        dir.symlink("../../" + disks.stick + "/sdb1", "sys/dev/block/8:17");
        dir.symlink("../../" + disks.hdd + "/sdc1", "sys/dev/block/8:33");
        dir.mkdir("by-label");
        // The doubled backslash puts a literal \x20 in the link's name, and the tests expect it to
        // read as a space. The target leads out of the temporary directory, so its last component,
        // nvme0n1p2, is what ties the label to the mount source.
        dir.symlink("../../nvme0n1p2", "by-label/Tarnwick\\x20Root");
        dir.symlink("../../sdb1", "by-label/STICK");
        dir.mkdir("by-uuid");
        dir.symlink("../../sdb1", "by-uuid/1234-ABCD");
        // A regular file for mount 40 below, so that its mount point exists and is not a
        // directory.
        dir.write("hosts", "127.0.0.1 localhost\n");

        // In mount points \040 stands for a space and takes exactly three octal digits, so
        // "Disk\04010" is "Disk 10" and "Disk\0402" is "Disk 2". Mount 32 repeats device 259:2
        // with a deeper root, which makes it a bind mount, while 36 and 37 share 0:26 but show
        // different Btrfs subvolumes. Mount 42 has 41 as its parent and the same mount point, so
        // it covers 41.
        writeMountInfo(
            "21 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
            "22 21 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
            "23 21 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
            "24 21 0:23 / /run rw,nosuid shared:3 - tmpfs tmpfs rw,size=1620588k\n"
            "30 21 8:17 / /media/ann/USB\\040Stick rw,nosuid shared:40 - vfat /dev/sdb1 rw\n"
            "31 21 0:50 / /mnt/archive rw shared:41 - nfs4 server:/export rw\n"
            "32 21 259:2 /srv/data /srv/bound rw shared:1 - ext4 /dev/nvme0n1p2 rw\n"
            "33 21 0:51 / /home/ann/remote rw,nosuid - fuse.sshfs ann@host: rw\n"
            "34 21 8:33 / /media/ann/Backup ro,nosuid - ext4 /dev/sdc1 ro\n"
            "35 21 259:9 / /System/Volumes/Data rw - ext4 /dev/nvme0n1p9 rw\n"
            "36 21 0:26 /@data /srv/data rw - btrfs /dev/sda2 rw\n"
            "37 21 0:26 /@media /var/media rw - btrfs /dev/sda2 rw\n"
            "38 21 8:49 / /mnt/Disk\\04010 rw - ext4 /dev/sdd1 rw\n"
            "39 21 8:65 / /mnt/Disk\\0402 rw - ext4 /dev/sde1 rw\n"
            "40 21 259:2 /var/lib/hosts " +
            escaped(dir / "hosts") +
            " rw - ext4 /dev/nvme0n1p2 rw\n"
            "41 21 8:81 / /mnt/shadow rw - ext4 /dev/sdf1 rw\n"
            "42 41 8:97 / /mnt/shadow rw - xfs /dev/sdg1 rw\n"
            "43 21 0:60 / /mnt/empty rw - ext4 /dev/sdh1 rw\n");

        // "/srv/bound" and the hosts file have no entry and so get the figures of "/". If they are
        // left out of a list, it is for what they are and not for a missing size.
        figures.set("/", 500 * kGB, 120 * kGB);
        figures.set("/run", 2 * kGB, 2 * kGB);
        // One byte is enough to have a size: "/sys" appears when hidden volumes are asked for,
        // while "/proc", with a total of 0, stays out.
        figures.set("/sys", 1, 0);
        figures.set("/proc", 0, 0);
        figures.set("/media/ann/USB Stick", 64 * kGB, 10 * kGB);
        figures.set("/mnt/archive", 4000 * kGB, 900 * kGB);
        figures.set("/home/ann/remote", 100 * kGB, 50 * kGB);
        figures.set("/media/ann/Backup", 2000 * kGB, 700 * kGB, true);
        figures.set("/System/Volumes/Data", 500 * kGB, 120 * kGB);
        figures.set("/srv/data", 1000 * kGB, 300 * kGB);
        figures.set("/var/media", 1000 * kGB, 300 * kGB);
        figures.set("/mnt/Disk 10", 10 * kGB, 1 * kGB);
        figures.set("/mnt/Disk 2", 2 * kGB, 1 * kGB);
        figures.set("/mnt/shadow", 8 * kGB, 4 * kGB);
        figures.set("/mnt/empty", 0, 0);

        environment.mountInfoPath = dir / "mountinfo";
        environment.sysRoot = dir / "sys";
        environment.diskByLabelDirectory = dir / "by-label";
        environment.diskByUUIDDirectory = dir / "by-uuid";
        // The callback holds the fixture's address, so it must not be called once the fixture is
        // gone.
        environment.figures = [this](const std::string& path) { return figures.get(path); };
    }

    // Replaces the mount table at once, so that a poller never reads half of it.
    void writeMountInfo(const std::string& content) {
        // Both names are in one directory and so on one file system, which lets rename swap them
        // in a single step. A failed assertion here leaves this helper but does not stop the test
        // that called it.
        dir.write("mountinfo.new", content);
        ASSERT_EQ(std::rename((dir / "mountinfo.new").c_str(), (dir / "mountinfo").c_str()), 0);
    }

    // Escapes spaces and nothing else. A tab, newline or backslash in the temporary path would go
    // into the table as it is.
    static std::string escaped(const std::string& path) {
        std::string out;
        for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    }

    // Members are destroyed in reverse order, so `environment`, whose callback reads `figures`,
    // goes before it.
    TempDir dir;
    FakeFigures figures;
    DiskInfo::Environment environment;
};

TEST_F(DiskInfoTests, ListsBrowsableVolumesInTheFixedOrder) {
    const auto volumes = DiskInfo::mountedVolumes(false, environment);
    // Root first, then local volumes by name (numbers by value, case ignored),
    // then network volumes. Pseudo file systems, the bind mount, the hidden
    // prefix, the file mount and the volume without a size are left out; the
    // mount point mounted twice counts once.
    EXPECT_EQ(names(volumes),
              (std::vector<std::string>{"Tarnwick Root", "Backup", "data", "Disk 2", "Disk 10",
                                        "media", "shadow", "USB Stick", "archive", "remote"}));
}

TEST_F(DiskInfoTests, IncludeHiddenAddsSystemBindAndPseudoMountsStillSorted) {
    const auto volumes = DiskInfo::mountedVolumes(true, environment);
    // The ten volumes of the default list plus "bound", "Data", "run" and "sys".
    EXPECT_EQ(names(volumes),
              // "Data" and "data" compare equal and keep the mount table's order.
              (std::vector<std::string>{"Tarnwick Root", "Backup", "bound", "Data", "data",
                                        "Disk 2", "Disk 10", "media", "run", "shadow", "sys",
                                        "USB Stick", "archive", "remote"}));
    const VolumeInfo* bound = find(volumes, "/srv/bound");
    ASSERT_TRUE(bound);
    EXPECT_FALSE(bound->isBrowsable);
    EXPECT_FALSE(find(volumes, "/run")->isBrowsable);
    // The record itself counts as browsable; the path prefix is what keeps this volume out of the
    // default list.
    EXPECT_TRUE(find(volumes, "/System/Volumes/Data")->isBrowsable);
    EXPECT_FALSE(find(volumes, dir / "hosts"));  // a file is never a volume
    EXPECT_FALSE(find(volumes, "/proc"));        // no size
    EXPECT_FALSE(find(volumes, "/mnt/empty"));
}

TEST_F(DiskInfoTests, RecordsCarryTheKindOfEachVolume) {
    const auto volumes = DiskInfo::mountedVolumes(false, environment);

    const VolumeInfo* root = find(volumes, "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->url, "file:///");
    EXPECT_TRUE(root->isRootVolume);
    EXPECT_TRUE(root->isInternal);
    EXPECT_FALSE(root->isEjectable);
    EXPECT_EQ(root->fileSystemType, "ext4");
    EXPECT_EQ(root->totalCapacity, 500 * kGB);
    EXPECT_EQ(root->availableCapacity, 120 * kGB);
    // There is a single available figure to draw on, so the important and opportunistic ones
    // repeat it and no space counts as purgeable.
    EXPECT_EQ(root->availableForImportantUsage, 120 * kGB);
    EXPECT_EQ(root->availableForOpportunisticUsage, 120 * kGB);
    EXPECT_EQ(root->symbolName(), "internaldrive.fill");

    const VolumeInfo* stick = find(volumes, "/media/ann/USB Stick");
    ASSERT_TRUE(stick);
    // The URL percent-encodes the space, while `path` keeps it as it is.
    EXPECT_EQ(stick->url, "file:///media/ann/USB%20Stick");
    EXPECT_TRUE(stick->isRemovable);
    EXPECT_TRUE(stick->isEjectable);
    EXPECT_FALSE(stick->isInternal);
    EXPECT_FALSE(stick->isRootVolume);
    // Found through the by-uuid link that ends in sdb1, the stick's device.
    EXPECT_EQ(stick->uuid, "1234-ABCD");
    EXPECT_EQ(stick->symbolName(), "externaldrive.fill");
    EXPECT_EQ(stick->connectionCaption(), std::nullopt);

    const VolumeInfo* backup = find(volumes, "/media/ann/Backup");
    ASSERT_TRUE(backup);
    EXPECT_FALSE(backup->isRemovable);
    EXPECT_TRUE(backup->isEjectable);  // USB, though the disk is not removable
    EXPECT_TRUE(backup->isReadOnly);
    EXPECT_EQ(backup->connectionCaption(), "Read-only");

    // One kernel network type, nfs4, and one that runs through FUSE, fuse.sshfs, must be treated
    // alike.
    for (const char* path : {"/mnt/archive", "/home/ann/remote"}) {
        const VolumeInfo* network = find(volumes, path);
        ASSERT_TRUE(network) << path;
        EXPECT_TRUE(network->isNetwork);
        EXPECT_FALSE(network->isInternal);
        EXPECT_FALSE(network->showsCapacityPressure());
        EXPECT_EQ(network->connectionCaption(), "Network");
        EXPECT_EQ(network->symbolName(), "externaldrive.connected.to.line.below.fill");
    }

    // Two table lines name this mount point. The later one, xfs, lies on top and is what a user of
    // the path sees.
    EXPECT_EQ(find(volumes, "/mnt/shadow")->fileSystemType, "xfs");  // the visible mount
    EXPECT_TRUE(find(volumes, "/srv/data")->isBrowsable);  // a subvolume, not a bind mount
    EXPECT_TRUE(find(volumes, "/var/media")->isBrowsable);
}

// "/" has no last component to serve as a name, so without a label the fixed word "Root" is used.
TEST_F(DiskInfoTests, RootWithoutALabelReadsAsRoot) {
    environment.diskByLabelDirectory = dir / "missing";
    const auto boot = DiskInfo::bootVolume(environment);
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name, "Root");
    EXPECT_EQ(boot->path, "/");
}

// The record keeps the path that was asked for, while its name, type, flags and sizes are those of
// the holding mount. Use `volumeContaining` where the mount point itself is wanted.
TEST_F(DiskInfoTests, VolumeAtAPathInsideDescribesTheHoldingVolume) {
    const auto volume = DiskInfo::volume("/media/ann/USB Stick/photos/a.jpg", environment);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->path, "/media/ann/USB Stick/photos/a.jpg");
    EXPECT_EQ(volume->name, "USB Stick");
    EXPECT_EQ(volume->totalCapacity, 64 * kGB);
    EXPECT_TRUE(volume->isRemovable);
    EXPECT_EQ(volume->fileSystemType, "vfat");

    // "/media/ann/USB Sticker" is not inside the stick: component boundaries count.
    const auto beside = DiskInfo::volume("/media/ann/USB Sticker", environment);
    // A plain prefix comparison would match the stick here. By components the nearest holder is
    // "/", so the root's label comes back.
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->name, "Tarnwick Root");
}

// Unlike `volume`, this replaces the path asked for with the mount point that holds it.
TEST_F(DiskInfoTests, VolumeContainingAnswersTheMountPoint) {
    const auto stick = DiskInfo::volumeContaining("/media/ann/USB Stick/photos/a.jpg", environment);
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->path, "/media/ann/USB Stick");
    EXPECT_EQ(stick->name, "USB Stick");

    // A path that no mount holds (a relative one) gives the boot volume.
    const auto fallback = DiskInfo::volumeContaining("relative/file", environment);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path, "/");
    EXPECT_TRUE(fallback->isRootVolume);
}

TEST_F(DiskInfoTests, VolumeWithoutSizeOrFiguresIsAbsent) {
    EXPECT_FALSE(DiskInfo::volume("/mnt/empty", environment));
    // The mount table is still readable, so it is the lack of figures alone that empties the
    // results below.
    environment.figures = [](const std::string&) { return std::optional<VolumeFigures>(); };
    EXPECT_FALSE(DiskInfo::volume("/", environment));
    EXPECT_TRUE(DiskInfo::mountedVolumes(true, environment).empty());
    EXPECT_FALSE(DiskInfo::systemSnapshot(environment));
    EXPECT_FALSE(DiskInfo::fileSystemStatistics("/", environment));
}

// Listing needs the table, but a single path can be read from its figures. Without the table there
// is no source device to match with the by-label links, so the name falls back to "Root", and the
// type is "unknown".
TEST_F(DiskInfoTests, UnreadableMountTableStillReadsPathsByTheirFigures) {
    environment.mountInfoPath = dir / "missing";
    EXPECT_TRUE(DiskInfo::mountedVolumes(true, environment).empty());
    const auto boot = DiskInfo::bootVolume(environment);
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->name, "Root");
    EXPECT_TRUE(boot->isRootVolume);
    EXPECT_EQ(boot->fileSystemType, "unknown");
    const auto statistics = DiskInfo::fileSystemStatistics("/", environment);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->type, "unknown");
}

TEST_F(DiskInfoTests, FileSystemStatisticsTakeTheTypeOfTheHoldingMount) {
    const auto statistics = DiskInfo::fileSystemStatistics("/media/ann/Backup/x", environment);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->total, 2000 * kGB);
    EXPECT_EQ(statistics->available, 700 * kGB);
    EXPECT_EQ(statistics->type, "ext4");
    // Both the table, with its "ro" option, and the registered figures say read-only, so this
    // check does not tell which of the two is used.
    EXPECT_TRUE(statistics->isReadOnly);
}

TEST_F(DiskInfoTests, SystemSnapshotForwardsTheBootVolume) {
    const auto snapshot = DiskInfo::systemSnapshot(environment);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->total(), 500 * kGB);
    EXPECT_EQ(snapshot->available(), 120 * kGB);
    // 500 GB less 120 GB.
    EXPECT_EQ(snapshot->used(), 380 * kGB);
    EXPECT_EQ(snapshot->purgeable(), 0);
}

// Runs on the machine's own mounts through the default environment, so it checks only what should
// hold wherever "/" has a size.
TEST(DiskInfoRealSystemTests, TheBootVolumeIsListedFirst) {
    const auto boot = DiskInfo::bootVolume();
    ASSERT_TRUE(boot);
    EXPECT_GT(boot->totalCapacity, 0);
    EXPECT_TRUE(boot->isRootVolume);
    const auto volumes = DiskInfo::mountedVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().path, "/");
}

TEST(DiskInfoNetworkTypesTests, NetworkAndPseudoTypes) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "fuse.rclone"}) {
        EXPECT_TRUE(DiskInfo::isNetworkFileSystemType(type)) << type;
    }
    // Matching is by exact type and case: "NFS" is not "nfs", and a bare "fuse" does not count
    // although "fuse.sshfs" does.
    for (const char* type : {"ext4", "btrfs", "fuseblk", "fuse", "tmpfs", "NFS"}) {
        EXPECT_FALSE(DiskInfo::isNetworkFileSystemType(type)) << type;
    }
    // "tmpfs" is in both this list and the one above: a pseudo type, yet not a network one.
    for (const char* type : {"proc", "sysfs", "tmpfs", "cgroup2", "devpts"}) {
        EXPECT_TRUE(DiskInfo::isPseudoFileSystemType(type)) << type;
    }
    for (const char* type : {"ext4", "overlay", "vfat", "nfs"}) {
        EXPECT_FALSE(DiskInfo::isPseudoFileSystemType(type)) << type;
    }
}

// Builds a volume whose important figure equals its available one, so nothing is purgeable until a
// test says otherwise. The reserve and the remaining fields keep their defaults.
VolumeInfo makeVolume(std::string name, std::int64_t total, std::int64_t available,
                      bool network = false, bool root = false) {
    VolumeInfo volume;
    // This must come before the next line, which moves `name` away and leaves its content
    // unspecified.
    volume.path = "/v/" + name;
    volume.name = std::move(name);
    volume.totalCapacity = total;
    volume.availableCapacity = available;
    volume.availableForImportantUsage = available;
    volume.isNetwork = network;
    volume.isRootVolume = root;
    return volume;
}

TEST(VolumeInfoTests, SortPutsRootThenLocalThenNetworkWithNumbersByValue) {
    // The input is out of order in every respect. "Zeta" must lead because it is the root, "disk
    // 2" must precede "Disk 10" because 2 is less than 10, and the network volume "Alpha" must
    // follow them in spite of its name.
    std::vector<VolumeInfo> volumes = {
        makeVolume("Archive", 1, 0, true), makeVolume("Disk 10", 1, 0), makeVolume("disk 2", 1, 0),
        makeVolume("Zeta", 1, 0, false, true), makeVolume("Alpha", 1, 0, true)};
    DiskInfo::sortVolumes(volumes);
    EXPECT_EQ(names(volumes),
              (std::vector<std::string>{"Zeta", "disk 2", "Disk 10", "Alpha", "Archive"}));
}

TEST(VolumeInfoTests, DerivedCapacities) {
    // Used is total less available, and purgeable is important less available, both held at 0 or
    // above. For {100, 25, 40} that gives 75 used, 15 purgeable and a fraction of 0.75; for {100,
    // 40, 25} the purgeable difference is -15 and becomes 0. A total of 0 or less gives the
    // fraction 0.0 instead of a division by zero.
    const struct {
        std::int64_t total, available, important;
        std::int64_t used, purgeable;
        double fraction;
    } cases[] = {
        {0, 0, 0, 0, 0, 0.0},         // no size
        {100, 150, 150, 0, 0, 0.0},   // more free than total
        {100, 0, 0, 100, 0, 1.0},     // full
        {100, 25, 40, 75, 15, 0.75},  // purgeable space above the available figure
        {100, 40, 25, 60, 0, 0.6},    // never negative
        {-5, 0, 0, 0, 0, 0.0},        // nonsense total
    };
    for (const auto& c : cases) {
        VolumeInfo volume = makeVolume("v", c.total, c.available);
        // Overrides the value set by makeVolume, which made it equal to the available figure.
        volume.availableForImportantUsage = c.important;
        EXPECT_EQ(volume.usedCapacity(), c.used) << c.total << "/" << c.available;
        EXPECT_EQ(volume.purgeableCapacity(), c.purgeable) << c.total << "/" << c.available;
        EXPECT_DOUBLE_EQ(volume.usedFraction(), c.fraction) << c.total << "/" << c.available;
    }
}

// Used, Available, Total and Use% as df prints them, from statvfs block
// counts: the blocks reserved for root are neither used nor available.
TEST_F(DiskInfoTests, FiguresReadAsDfShowsThem) {
    struct Case {
        const char* name;
        std::int64_t unit, blocks, freeBlocks, availableBlocks;
        std::int64_t used, available;
        int percent;
        double fraction;
    };
    // Used is blocks less free blocks, and the percentage is used over used plus available, so the
    // reserve is in neither part. For the ext4 root that is 24,413,696 - 15,500,000 = 8,913,696
    // blocks used, out of 8,913,696 + 14,279,312 = 23,193,008 usable: 38.4 %, rounded up to 39.
    const Case cases[] = {
        // An ext4 root with 5 % reserved: df says 39 %, where total -
        // available over the total would read 42 %.
        {"ext4 root", 4096, 24'413'696, 15'500'000, 14'279'312, 8'913'696LL * 4096,
         14'279'312LL * 4096, 39, 8'913'696.0 / (8'913'696.0 + 14'279'312.0)},
        // Use% rounds up: one block used of a thousand usable is 1 %.
        {"one block used", 4096, 1'000, 999, 999, 4096, 999LL * 4096, 1, 0.001},
        // Exactly a half stays 50 %.
        {"a half", 1024, 200, 150, 50, 50 * 1024, 50 * 1024, 50, 0.5},
        // Only the reserve left: full for a user.
        {"only the reserve left", 4096, 1'000, 50, 0, 950 * 4096, 0, 100, 1.0},
        // Nothing reserved (XFS, Btrfs): used is total - available.
        {"no reserve", 4096, 1'000, 400, 400, 600 * 4096, 400 * 4096, 60, 0.6},
        // An empty file system.
        {"empty", 4096, 1'000, 1'000, 950, 0, 950 * 4096, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the figures of a volume that is already in the table, so each case starts
        // afresh without a new mount.
        figures.setBlocks("/mnt/Disk 2", c.unit, c.blocks, c.freeBlocks, c.availableBlocks);
        const auto volume = DiskInfo::volume("/mnt/Disk 2", environment);
        ASSERT_TRUE(volume.has_value());
        EXPECT_EQ(volume->totalCapacity, c.blocks * c.unit);
        EXPECT_EQ(volume->usedCapacity(), c.used);
        EXPECT_EQ(volume->availableCapacity, c.available);
        // Free blocks that an ordinary user cannot have. The ext4 root holds back 15,500,000 -
        // 14,279,312 = 1,220,688 of them.
        EXPECT_EQ(volume->reservedCapacity, (c.freeBlocks - c.availableBlocks) * c.unit);
        EXPECT_EQ(volume->usedPercent(), c.percent);
        EXPECT_DOUBLE_EQ(volume->usedFraction(), c.fraction);
    }
}

TEST(VolumeInfoTests, UsedPercentRoundsUpWithoutOverflow) {
    struct Case {
        std::int64_t total, available, reserved;
        int percent;
    };
    // Used is total - available - reserved, held at 0 or above: {100, 10, 500} would give -410 and
    // so counts as 0. With the largest 64-bit total, multiplying used by 100 in 64 bits would
    // overflow. Half of that maximum rounds down to 2^62 - 1 available, which leaves 2^62 used, a
    // hair over 50 %, so the answer is 51.
    const Case cases[] = {
        {1'000'000, 999'999, 0, 1},         // one byte used
        {1'000'000, 640'000, 0, 36},        // exactly 36 %
        {1'000'000, 639'999, 0, 37},        // a byte over
        {1'000'000, 0, 50'000, 100},        // full but for the reserve
        {std::numeric_limits<std::int64_t>::max(), 1, 0, 100},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 2,
         0, 51},
        {100, 150, 0, 0},                   // more available than total
        {0, 0, 0, 0},
        {100, 10, 500, 0},                  // a reserve larger than the rest: nothing used
    };
    for (const Case& c : cases) {
        VolumeInfo volume = makeVolume("v", c.total, c.available);
        volume.reservedCapacity = c.reserved;
        EXPECT_EQ(volume.usedPercent(), c.percent) << c.total << "/" << c.available << "/" << c.reserved;
    }
}

// A volume can be both, and the network caption wins. The read-only caption is left for local
// volumes such as "Backup" in the fixture.
TEST(VolumeInfoTests, CaptionOfAReadOnlyNetworkVolumeIsNetwork) {
    VolumeInfo volume = makeVolume("share", 1, 0, true);
    volume.isReadOnly = true;
    EXPECT_EQ(volume.connectionCaption(), "Network");
}

TEST(VolumeInfoTests, EqualityAndHashCoverEveryField) {
    const VolumeInfo base = makeVolume("v", 10, 5);
    // Twelve copies, each changed in one field below, and a thirteenth added for the reserve.
    // `isBrowsable` is set to false because it starts out true.
    std::vector<VolumeInfo> variants(12, base);
    variants[0].url = "file:///x";
    variants[1].name = "w";
    variants[2].availableForOpportunisticUsage = 1;
    variants[3].isInternal = true;
    variants[4].isRemovable = true;
    variants[5].isEjectable = true;
    variants[6].isReadOnly = true;
    variants[7].isBrowsable = false;
    variants[8].fileSystemType = "xfs";
    variants[9].uuid = "u";
    variants[10].totalCapacity = 11;
    variants[11].isNetwork = true;
    variants.push_back(base);
    variants.back().reservedCapacity = 1;
    std::unordered_set<VolumeInfo> set = {base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // The thirteen variants and the base must all stay apart in the set, so the variants have to
    // differ from one another as well as from the base.
    EXPECT_EQ(set.size(), variants.size() + 1);
    // A separately built equal value is found only if equal volumes also have equal hashes.
    EXPECT_TRUE(set.contains(makeVolume("v", 10, 5)));
}

// MARK: the change tracker and the monitor

TEST(SpaceChangeTrackerTests, ReportsFirstPollChangesAndNewVolumesOnly) {
    // One time stamp serves for all the polls, so what is reported depends on the volumes and not
    // on the clock.
    const Date t0 = std::chrono::system_clock::now();
    SpaceChangeTracker tracker(true);
    const VolumeInfo a = makeVolume("a", 100, 50);
    const VolumeInfo b = makeVolume("b", 100, 20);

    // The first poll is reported although there is nothing to compare it with, which is why its
    // delta is empty.
    const auto first = tracker.poll({a, b}, t0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->availableDelta.empty());
    EXPECT_EQ(first->volumes.size(), 2u);
    EXPECT_EQ(first->timestamp, t0);

    EXPECT_FALSE(tracker.poll({a, b}, t0));  // nothing changed

    VolumeInfo freed = a;
    freed.availableCapacity = 55;
    const auto changed = tracker.poll({freed, b}, t0);
    ASSERT_TRUE(changed);
    // Once something has changed, known volumes that did not change are listed too, with 0. For
    // `a` the delta is 55 - 50 = 5.
    EXPECT_EQ(changed->availableDelta,
              (std::map<std::string, std::int64_t>{{a.path, 5}, {b.path, 0}}));

    const VolumeInfo c = makeVolume("c", 100, 10);
    // The appearance of `c` is enough for a report, even though the known volumes have not moved.
    const auto mounted = tracker.poll({freed, b, c}, t0);  // a new volume: no delta for it
    ASSERT_TRUE(mounted);
    EXPECT_EQ(mounted->availableDelta.count(c.path), 0u);
    EXPECT_EQ(mounted->totalFreed(), 0);

    // The tracker still remembers the last figure of `b` while it is away. If it forgot it, the
    // next poll would take `b` for a new volume, as it did `c`, and report it.
    EXPECT_FALSE(tracker.poll({freed, c}, t0));         // unmounting one alone
    const auto back = tracker.poll({freed, b, c}, t0);  // it comes back unchanged
    EXPECT_FALSE(back);
}

TEST(SpaceChangeTrackerTests, EveryPollWhenNotOnlyChangesAndAnEmptyStartYieldsOnce) {
    SpaceChangeTracker always(false);
    const Date now = std::chrono::system_clock::now();
    const VolumeInfo a = makeVolume("a", 100, 50);
    ASSERT_TRUE(always.poll({a}, now));
    const auto again = always.poll({a}, now);
    ASSERT_TRUE(again);
    // With the changes-only flag off, an unchanged poll is reported with a delta of 0 instead of
    // being dropped.
    EXPECT_EQ(again->availableDelta, (std::map<std::string, std::int64_t>{{a.path, 0}}));

    SpaceChangeTracker empty(true);
    // An empty first poll still yields an update, so a listener learns that there are no volumes.
    // The second empty poll brings nothing new.
    EXPECT_TRUE(empty.poll({}, now));
    EXPECT_FALSE(empty.poll({}, now));
    EXPECT_TRUE(empty.poll({a}, now));  // a volume appears
}

TEST(SpaceUpdateTests, TotalFreedSumsAndSaturates) {
    SpaceUpdate update;
    EXPECT_EQ(update.totalFreed(), 0);
    update.availableDelta = {{"/a", 5'000'000}, {"/b", -2'000'000}};
    EXPECT_EQ(update.totalFreed(), 3'000'000);
    const auto max = std::numeric_limits<std::int64_t>::max();
    // Adding these two would overflow a signed 64-bit integer, which is undefined behaviour, so
    // the sum has to stop at the maximum.
    update.availableDelta = {{"/a", max}, {"/b", max}};
    EXPECT_EQ(update.totalFreed(), max);
}

TEST(SpaceMonitorTests, IntervalsAreClampedBeforeUse) {
    // NaN compares false with every number, so a plain comparison with the bounds can let it
    // through; it must come out as the minimum, 0.1. Negative infinity and values under 0.1 end
    // there too, while 1e300 and infinity come down to the maximum.
    const struct {
        double given, expected;
    } cases[] = {
        {std::nan(""), 0.1},
        {-1.0, 0.1},
        {0.0, 0.1},
        {0.05, 0.1},
        {0.1, 0.1},
        {30.0, 30.0},
        {1e300, SpaceMonitor::kMaximumInterval},
        {std::numeric_limits<double>::infinity(), SpaceMonitor::kMaximumInterval},
        {-std::numeric_limits<double>::infinity(), 0.1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpaceMonitor::clampedInterval(c.given), c.expected) << c.given;
    }
}

TEST(SpaceUpdateStreamTests, KeepsTheNewestFourAndDrainsAfterFinish) {
    SpaceUpdateStream stream;
    // Six updates go into a stream that keeps four, so 0 and 1 are dropped and the loop below
    // reads 2 to 5. Dropping the oldest means that a slow reader gets the latest state.
    for (int i = 0; i < 6; ++i) {
        SpaceUpdate update;
        update.availableDelta["/"] = i;
        stream.yield(update);
    }
    stream.finish();
    stream.yield(SpaceUpdate{});  // ignored once finished
    for (int i = 2; i < 6; ++i) {
        const auto update = stream.next();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->availableDelta.at("/"), i);
    }
    // Finished and empty: `next` without a time limit returns nothing here instead of waiting.
    EXPECT_FALSE(stream.next());
    EXPECT_TRUE(stream.isFinished());
}

constexpr auto kPatience = std::chrono::seconds(20);  // a safety bound, never a measurement

TEST_F(DiskInfoTests, MonitorReportsFirstReadingThenOnlyChanges) {
    // An interval of 0 is raised to 0.1 seconds, which makes the polls as quick as the monitor
    // allows.
    SpaceMonitor monitor(0, SpaceMonitor::Target::forPaths({"/", "/mnt/archive"}), true, {},
                         environment);
    const auto stream = monitor.updates();
    const auto first = stream->next(kPatience);
    ASSERT_TRUE(first);
    EXPECT_EQ(names(first->volumes), (std::vector<std::string>{"Tarnwick Root", "archive"}));
    EXPECT_TRUE(first->availableDelta.empty());

    // Let several unchanged polls pass: none of them may publish.
    const int before = figures.calls();
    ASSERT_TRUE(testing::waitUntil([&] { return figures.calls() >= before + 6; }, kPatience));
    figures.set("/", 500 * kGB, 125 * kGB);
    // If one of the unchanged polls had published, its update would be next in the stream and the
    // delta of "/" would read 0 instead of 5 GB.
    const auto changed = stream->next(kPatience);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->availableDelta.at("/"), 5 * kGB);
    EXPECT_EQ(changed->availableDelta.at("/mnt/archive"), 0);
    EXPECT_EQ(changed->totalFreed(), 5 * kGB);

    monitor.stop();
    EXPECT_FALSE(stream->next(kPatience));  // finished and drained
}

TEST_F(DiskInfoTests, MonitorOfAllVolumesReportsANewMount) {
    SpaceMonitor monitor(0.1, SpaceMonitor::Target::allVolumes(), true, {}, environment);
    const auto stream = monitor.updates();
    ASSERT_TRUE(stream->next(kPatience));
    // The figures come before the mount. In the other order a poll between the two steps would
    // give "/mnt/new" the 500 GB of "/", the nearest registered path. On their own the figures
    // change no listed volume, so they cause no update.
    figures.set("/mnt/new", 10 * kGB, 3 * kGB);
    std::string table;
    {
        std::ifstream in(dir / "mountinfo");
        table.assign(std::istreambuf_iterator<char>(in), {});
    }
    writeMountInfo(table + "50 21 8:113 / /mnt/new rw - ext4 /dev/sdh1 rw\n");
    const auto update = stream->next(kPatience);
    ASSERT_TRUE(update);
    EXPECT_TRUE(find(update->volumes, "/mnt/new"));
    // There is no earlier reading to subtract, so the new volume is in the list but has no delta,
    // and its 3 GB do not count as freed.
    EXPECT_EQ(update->availableDelta.count("/mnt/new"), 0u);
    EXPECT_EQ(update->totalFreed(), 0);
}

TEST_F(DiskInfoTests, MonitorStopIsIdempotentAndSafeFromManyThreads) {
    // The interval is cut to the maximum, still far longer than the test, so `stop` has to end the
    // wait between polls rather than sit it out.
    SpaceMonitor monitor(1e300, SpaceMonitor::Target::bootVolume(), false, {}, environment);
    const auto stream = monitor.updates();
    ASSERT_TRUE(stream->next(kPatience));  // the first poll, then a near-endless sleep
    std::vector<std::thread> stoppers;
    // Four calls that may overlap, and one more below after the monitor has stopped: repeated
    // calls must neither hang nor fail.
    for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { monitor.stop(); });
    for (auto& stopper : stoppers) stopper.join();
    monitor.stop();
    EXPECT_TRUE(stream->isFinished());
    EXPECT_FALSE(stream->next(kPatience));
}

TEST_F(DiskInfoTests, MonitorMayBeStoppedFromItsHandler) {
    std::atomic<int> calls = 0;
    SpaceMonitor* self = nullptr;
    // The monitor's thread may reach the handler before `self` is set. The latch holds it back
    // until then, and also makes the plain pointer's value visible to that thread.
    std::latch ready(1);
    SpaceMonitor monitor(
        0, SpaceMonitor::Target::bootVolume(), false,
        [&](const SpaceUpdate&) {
            ready.wait();
            ++calls;
            self->stop();
        },
        environment);
    self = &monitor;
    ready.count_down();
    const auto stream = monitor.updates();
    // Reads until `next` returns nothing. That also happens when the time limit runs out, so the
    // check of isFinished below tells the two apart.
    while (stream->next(kPatience)) {
    }
    EXPECT_TRUE(stream->isFinished());
    monitor.stop();
    EXPECT_EQ(monitor.wait(), JobOutcome::cancelled());  // later polls never ran the handler
    // With the changes-only flag off, further polls would call the handler again, so a count of 1
    // shows that the stop took effect at once. Reading it after `wait` makes it final.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(DiskInfoTests, MonitorMayBeDestroyedFromItsHandler) {
    // The owner is set before the handler may look at it.
    std::unique_ptr<SpaceMonitor> owned;
    std::latch ready(1);
    std::latch done(1);
    std::atomic<bool> destroyed = false;
    owned = std::make_unique<SpaceMonitor>(
        0, SpaceMonitor::Target::bootVolume(), false,
        [&](const SpaceUpdate&) {
            ready.wait();
            // A second call would count `done` below zero, which a latch does not allow. After the
            // reset `owned` is null, so the block runs once.
            if (owned) {
                // Runs the monitor's destructor on the monitor's own thread, so the destructor
                // must not join that thread. The next two lines still use the lambda's captures,
                // so the handler has to outlive the monitor.
                owned.reset();
                destroyed = true;
                done.count_down();
            }
        },
        environment);
    // Fetched before the latch is released, because from then on the handler may reset `owned` at
    // any moment.
    const auto stream = owned->updates();
    ready.count_down();
    while (stream->next(kPatience)) {
    }
    done.wait();  // the destruction finishes the stream before the handler returns
    EXPECT_TRUE(destroyed.load());
}

TEST_F(DiskInfoTests, MonitorJobKeepsTheNewestUpdateAndCompletesOnceWhenStopped) {
    testing::CompletionLog log;
    SpaceMonitor monitor(0, SpaceMonitor::Target::bootVolume(), false, {}, environment,
                         log.recorder<std::shared_ptr<SpaceMonitor>>(nullptr));
    log.handleStored.count_down();
    const auto first = monitor.updates()->next(kPatience);
    ASSERT_TRUE(first);
    // Polls go on after the first update, so this may be a later one. Only the names are compared,
    // as they stay the same from poll to poll.
    const auto latest = monitor.latestProgress();
    ASSERT_TRUE(latest);
    EXPECT_EQ(names(latest->volumes), names(first->volumes));
    monitor.stop();
    monitor.stop();
    EXPECT_EQ(log.waitForCall(), JobOutcome::cancelled());
    // Once the job has ended no further completion can arrive, so the count below would show a
    // second one.
    EXPECT_TRUE(testing::waitForJobsToEnd());
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 1);
}

TEST_F(DiskInfoTests, MonitorDestroyedWhileItsHandlerRunsDoesNotWaitForIt) {
    std::latch inHandler(1);
    std::latch release(1);
    auto monitor = std::make_unique<SpaceMonitor>(
        0, SpaceMonitor::Target::bootVolume(), false,
        [&, once = std::make_shared<std::once_flag>()](const SpaceUpdate&) {
            std::call_once(*once, [&] {
                inHandler.count_down();
                release.wait();
            });
        },
        environment);
    const auto stream = monitor->updates();
    // Makes sure that the handler is inside its wait, so the reset below really meets a running
    // handler.
    inHandler.wait();
    monitor.reset();  // returns while the handler still runs
    EXPECT_TRUE(stream->isFinished());
    // Comes after the reset on purpose: a destructor that waited for the handler would hang there,
    // as nothing else opens this latch.
    release.count_down();
    // The handler refers to the latches on this stack frame. The wait in TearDown would come too
    // late, after they are gone.
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

}  // namespace
}  // namespace tarnwick
