// DirectoryEntry: what a listing gives for one entry of a folder
// (`RawDirectoryEntry`) and what lstat gives for one path (`PathMetadata`),
// with the numbers and bits their fields hold. The Linux calls that fill them
// are in DirectoryListing.h; the scanner's reader (Scan/DirectoryReader.h)
// hands them on.
//
// Names are raw bytes exactly as stored (Linux names need not be UTF-8).
// Device numbers are 64-bit in the st_dev encoding, so an entry's `deviceID`
// equals `PathMetadata::deviceID` of the same file. Times are whole seconds
// since 2001-01-01 UTC (Date.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// Object type numbers of `RawDirectoryEntry::objectType`.
inline constexpr std::uint32_t kObjectTypeNone = 0;
inline constexpr std::uint32_t kObjectTypeRegular = 1;
inline constexpr std::uint32_t kObjectTypeDirectory = 2;
inline constexpr std::uint32_t kObjectTypeBlockDevice = 3;
inline constexpr std::uint32_t kObjectTypeCharacterDevice = 4;
inline constexpr std::uint32_t kObjectTypeSymlink = 5;
inline constexpr std::uint32_t kObjectTypeSocket = 6;
inline constexpr std::uint32_t kObjectTypeFifo = 7;

// Bits of `RawDirectoryEntry::extFlags`.
inline constexpr std::uint32_t kExtFlagMayShareBlocks = 0x1;    // some blocks shared with a clone
inline constexpr std::uint32_t kExtFlagSharesAllBlocks = 0x40;  // every block shared

// Bits of `RawDirectoryEntry::readerFlags`: what a reader may know of an
// entry beyond its name and mode. Hidden: hidden by a mark of the file system
// rather than by a name beginning with "."; dataless: a placeholder whose
// content is not stored on this machine (reclaiming it frees nothing). The
// Linux reader never sets them (Linux has neither mark); fake readers in
// tests do, to drive the scanner's handling of them.
inline constexpr std::uint32_t kReaderFlagHidden = 0x8000;
inline constexpr std::uint32_t kReaderFlagDataless = 0x40000000;

// One entry of a folder as read. A field that the file system did not give
// keeps the value it is initialised with here.
struct RawDirectoryEntry {
    std::string name;                            // raw bytes as stored; "" when none
    std::uint32_t objectType = kObjectTypeNone;  // kObjectType...
    std::uint64_t deviceID = 0;                  // st_dev encoding
    std::uint64_t fileID = 0;                    // inode number
    std::uint32_t linkCount = 1;                 // hard-link count
    std::int64_t logicalSize = 0;                // bytes
    std::int64_t allocatedSize = 0;              // 512-byte blocks * 512
    std::int64_t privateSize = 0;                // bytes no clone shares (see reportsPrivateSize)
    std::uint32_t extFlags = 0;                  // kExtFlag... bits
    bool reportsPrivateSize = false;             // privateSize was measured
    double modificationSeconds = kMissingTime;   // since 2001-01-01, whole seconds
    double accessSeconds = kMissingTime;         // since 2001-01-01, whole seconds
    std::uint32_t readerFlags = 0;               // kReaderFlag... bits; always 0 on Linux
    bool isExecutable = false;                   // some execute bit of the mode is set
    std::int32_t errorCode = 0;  // errno of a failed examination of this entry; 0 when none
    bool isMountRoot = false;    // the root of a mount (bind mounts included); false when unknown
    // False when only the name, `objectType` and `fileID` were read (see
    // `DirectoryReader::Options::namesAndTypesOnly`); every other field then
    // keeps its starting value.
    bool examined = true;

    bool operator==(const RawDirectoryEntry&) const = default;
};

// The lstat metadata of one path (a final symbolic link is never followed).
struct PathMetadata {
    bool isDirectory = false;              // a real folder (never a link to one)
    bool isSymlink = false;                // the path is a symbolic link itself
    std::int64_t logicalSize = 0;          // st_size
    std::int64_t allocatedSize = 0;        // st_blocks * 512
    std::uint64_t deviceID = 0;            // st_dev
    std::uint64_t fileID = 0;              // st_ino
    std::uint32_t linkCount = 0;           // st_nlink (clamped to 32 bits)
    std::optional<Date> modificationDate;  // whole seconds; present whenever lstat succeeded

    bool operator==(const PathMetadata&) const = default;

    // lstat of `path`. Absent when the call fails for any reason (missing
    // path, no permission, a path with an embedded NUL byte, ...); the reason
    // is not reported. Stateless; any thread.
    [[nodiscard]] static std::optional<PathMetadata> lstat(const std::string& path);
};

}  // namespace tarnwick
