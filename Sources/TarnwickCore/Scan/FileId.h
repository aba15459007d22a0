// FileId: the identity of a file across its names.
//
// Two directory entries name the same file exactly when device and inode are
// both equal; the inode alone repeats across file systems. The scanner uses it
// to find the links of a hard-linked file, the duplicate finder to keep one
// copy of each file. Plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwick {

// A file's device (64-bit dev_t) and inode number.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileId&, const FileId&) = default;
};

}  // namespace tarnwick

// Hashes the device, then mixes in the inode, so that equal inodes on two
// devices land apart.
template <>
struct std::hash<tarnwick::FileId> {
    std::size_t operator()(const tarnwick::FileId& id) const noexcept {
        std::uint64_t h = id.device * 0x9E3779B97F4A7C15ull;
        h ^= id.inode + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};
