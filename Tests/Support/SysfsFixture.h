// A small sysfs tree of block devices for the volume tests.
#pragma once

#include <string>

#include "Support/TempDir.h"

namespace tarnwick::testing {

// The device folders written by `writeSysfsDisks`, relative to the sysfs root.
struct SysfsDisks {
    std::string nvme;   // internal NVMe disk; partition nvme0n1p2 (number 2)
    std::string stick;  // removable USB stick; partition sdb1
    std::string hdd;    // USB hard disk that does not call itself removable; partition sdc1
};

// Writes the three disks under `dir / sysRelative` (their "removable" files and
// their partitions' "partition" files) and creates the empty dev/block folder
// for the test's own device-number links.
SysfsDisks writeSysfsDisks(const TempDir& dir, const std::string& sysRelative);

}  // namespace tarnwick::testing
