/*
 * Writes a small imitation of a sysfs device tree with one NVMe and two USB disks, and returns
 * their paths relative to the sysfs root.
 */
#include "Support/SysfsFixture.h"

namespace tarnwick::testing {

SysfsDisks writeSysfsDisks(const TempDir& dir, const std::string& sysRelative) {
    SysfsDisks disks{
        "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1",
        "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
        "devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc",
    };
    const std::string sys = sysRelative + "/";
    dir.write(sys + disks.nvme + "/removable", "0\n");
    dir.write(sys + disks.nvme + "/nvme0n1p2/partition", "2\n");
    // Both USB disks have the same kind of path and one partition each; the removable flag, 1 here
    // and 0 for `hdd`, is what sets them apart.
    dir.write(sys + disks.stick + "/removable", "1\n");
    dir.write(sys + disks.stick + "/sdb1/partition", "1\n");
    dir.write(sys + disks.hdd + "/removable", "0\n");
    dir.write(sys + disks.hdd + "/sdc1/partition", "1\n");
    // The folder is left empty: no entry leads from a device number to a disk yet.
    dir.mkdir(sys + "dev/block");
    return disks;
}

}  // namespace tarnwick::testing
