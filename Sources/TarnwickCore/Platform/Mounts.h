// Mounts: the Linux sources of the volume list. Reads the kernel's mount table
// (the mountinfo format of /proc/self/mountinfo, octal escapes decoded), the
// free-space figures of a mounted file system (statvfs), what sysfs says about
// the block device behind a mount (removable medium, the bus it hangs on) and the
// names that udev gives devices under /dev/disk/by-label and /dev/disk/by-uuid.
//
// Every location is passed in, so that tests can point them at fixture files.
// Nothing here throws or reports errors: a missing or unreadable source reads as
// empty or absent. Every function is stateless and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// One line of a mountinfo file, with every text field unescaped.
struct MountEntry {
    std::uint64_t mountID = 0;
    std::uint64_t parentID = 0;
    std::uint32_t major = 0;  // device of the mounted file system ("major:minor")
    std::uint32_t minor = 0;
    std::string root;            // the folder of the file system that is mounted ("/" for all)
    std::string mountPoint;      // where it is mounted
    std::string mountOptions;    // per-mount options, such as "rw,nosuid,relatime"
    std::string fileSystemType;  // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;          // "/dev/sda1", "server:/export", "tmpfs", ...
    std::string superOptions;    // per-superblock options

    bool operator==(const MountEntry&) const = default;

    // Whether the per-mount options say read-only ("ro" among them).
    [[nodiscard]] bool isReadOnlyMount() const;
};

// Decodes the escapes the kernel writes into mountinfo fields: a backslash
// followed by exactly three octal digits ("\040" space, "\011" tab, "\012"
// newline, "\134" backslash) becomes that byte; a value above 255 or any other
// backslash is kept as it stands.
[[nodiscard]] std::string unescapeMountField(std::string_view field);

// One mountinfo line parsed, or absent when the line is malformed (fewer than
// the ten fields, no "-" separator, a number that does not parse).
[[nodiscard]] std::optional<MountEntry> parseMountInfoLine(std::string_view line);

// Every well-formed line of the mountinfo file at `path`, in file order
// (malformed lines are skipped). Empty when the file cannot be read.
[[nodiscard]] std::vector<MountEntry> readMountInfo(const std::string& path);

// The mount of `mounts` (a mountinfo table in file order) that holds the
// absolute `path`: the one with the longest mount point at or above it, the
// later line winning among equal mount points (a mount stacked over another
// hides it). Null when none does. Pure.
[[nodiscard]] const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, std::string_view path);

// `path`, at or below `mount`'s mount point, as the mounted file system
// names it: the mount's root joined with the rest of the path (/srv/volume
// mounted on /home/ann holds /home/ann/x as /srv/volume/x). Pure.
[[nodiscard]] std::string pathInMountedFileSystem(const MountEntry& mount, std::string_view path);

// What statvfs tells about the file system that holds a path.
struct VolumeFigures {
    std::int64_t total = 0;      // f_blocks * f_frsize, saturated at the largest value
    std::int64_t available = 0;  // f_bavail * f_frsize (free to unprivileged users)
    bool isReadOnly = false;     // ST_RDONLY
    // f_bfree * f_frsize: free, the blocks reserved for root included. 0 (a
    // figure left out) reserves nothing: used is then total - available.
    std::int64_t free = 0;

    bool operator==(const VolumeFigures&) const = default;
};

// statvfs of `path`, or absent when the call fails.
[[nodiscard]] std::optional<VolumeFigures> statVolume(const std::string& path);

// What sysfs tells about the block device behind a mount.
struct BlockDeviceFacts {
    bool isRemovable = false;    // the disk's "removable" attribute is 1
    bool isExternalBus = false;  // the device hangs on USB or FireWire
};

// Looks up the block device `major:minor` under `sysRoot` (normally "/sys"):
// `sysRoot`/dev/block/MAJ:MIN, a link into the device tree; for a partition the
// disk that holds it is asked. When that link does not exist (Btrfs reports an
// anonymous device number, for instance) and `source` is a "/dev/" path,
// `sysRoot`/class/block/<last component of source> is tried. Absent when neither
// names a block device.
[[nodiscard]] std::optional<BlockDeviceFacts> blockDeviceFacts(const std::string& sysRoot,
                                                               std::uint32_t major,
                                                               std::uint32_t minor,
                                                               std::string_view source);

// The name of the link in `directory` (a udev folder such as /dev/disk/by-label)
// that points at the device `source`, with udev's "\xHH" escapes decoded: a
// link matches when the last component of its target equals the last component
// of `source` with its symbolic links resolved (when it can be resolved). Absent
// when `source` is not a "/dev/" path, the folder cannot be read or no link
// matches. Among several matches the first in name order wins.
[[nodiscard]] std::optional<std::string> deviceLinkName(const std::string& directory,
                                                        std::string_view source);

// The path with its symbolic links, "." and ".." resolved (realpath), or absent
// when it cannot be resolved.
[[nodiscard]] std::optional<std::string> resolvedPath(const std::string& path);

// Whether `path` names something that exists and is not a folder (following
// links). False when it is a folder or cannot be examined.
[[nodiscard]] bool existsAsNonDirectory(const std::string& path);

}  // namespace tarnwick::platform
