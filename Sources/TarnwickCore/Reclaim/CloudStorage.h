// Cloud-synced root folders and the downloaded cloud files that could be
// evicted.
//
// Provides `CloudProvider` (the services a synced folder belongs to),
// `SyncedRoot` (one cloud-synced root folder), `SyncedRoots` (finding the
// roots under a home folder and looking up the root that contains a path),
// `EvictableItem` and `EvictionSummary` (the downloaded files of a scan that
// lie under a root, with their total) and `CloudEviction` (the walk that
// builds the summary). The eviction itself is CloudEviction.h.
//
// Discovery reads the file system only through the two functions it is given
// (an existence test and a folder listing), so the logic can run over a fake
// provider. Linux has no file-provider mechanism: `SyncedRoots::discoverOnThisSystem`
// finds no roots there, so the live summary is empty.
//
// Everything here is a plain value or a pure function: any thread may call it.
// The scan tree must not change during a walk (a finished tree never does).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class FileNode;

// The service a synced folder belongs to.
enum class CloudProvider : std::uint8_t {
    iCloudDrive,  // "iCloudDrive"
    dropbox,      // "dropbox"
    oneDrive,     // "oneDrive"
    googleDrive,  // "googleDrive"
    other,        // "other"
};

// Every provider in declaration order.
inline constexpr auto kAllCloudProviders = allCases<CloudProvider>();

// The stored text: "iCloudDrive", "dropbox", "oneDrive", "googleDrive", "other".
std::string_view rawValue(CloudProvider provider);

// The provider whose stored text is exactly `raw`; absent for any other text.
std::optional<CloudProvider> cloudProviderFromRawValue(std::string_view raw);

// The name people see: "iCloud Drive", "Dropbox", "OneDrive", "Google Drive"
// or "File Provider".
std::string_view displayName(CloudProvider provider);

// One cloud-synced root folder. Equal when provider and path are equal.
struct SyncedRoot {
    CloudProvider provider = CloudProvider::other;
    std::string path;  // the folder's path as given (raw bytes)

    // The standardized path (`standardizedPath`, CanonicalPath.h).
    std::string id() const;

    bool operator==(const SyncedRoot&) const = default;
};

namespace SyncedRoots {

// Answers whether anything exists at a path.
using FileExists = std::function<bool(const std::string& path)>;
// Answers the names of the subfolders of a folder.
using SubdirectoryNames = std::function<std::vector<std::string>(const std::string& path)>;

// A root with its standardized path split into components, ready for lookups.
struct PreparedRoot {
    SyncedRoot root;
    std::vector<std::string> components;
};

// The components of a path: one trailing "/" removed (from texts of at least
// two characters); no components for "" or "/"; otherwise the pieces between
// slashes, empty pieces dropped.
[[nodiscard]] std::vector<std::string> pathComponents(std::string_view path);

// The synced roots under `home`, through the given existence test and
// subfolder listing (absent: `liveSubdirectoryNames`). In order: the iCloud
// Drive folder "Library/Mobile Documents/com~apple~CloudDocs" when it exists;
// then, when "Library/CloudStorage" exists, each of its subfolders whose name
// is not empty and does not begin with "." (duplicates once), sorted by their
// lowercased names and then by the names, with the provider told by the
// lowercased name's beginning ("dropbox", "onedrive", "googledrive", else
// other). A root whose standardized path was already taken, or that does not
// exist, is left out. Never fails.
[[nodiscard]] std::vector<SyncedRoot> discover(const std::string& home,
                                               const FileExists& fileExists,
                                               const SubdirectoryNames& subdirectoryNames = {});

// The synced roots of this system. Linux has no file-provider mechanism that
// keeps cloud files as evictable local copies, so there are none: an empty list.
[[nodiscard]] std::vector<SyncedRoot> discoverOnThisSystem(const std::string& home);

// The names of the real subfolders of `path` (a symbolic link to a folder
// does not count), hidden ones left out, in listing order; empty when the
// folder cannot be listed; an entry whose type cannot be read is left out.
[[nodiscard]] std::vector<std::string> liveSubdirectoryNames(const std::string& path);

// The roots prepared for lookups, in the same order.
[[nodiscard]] std::vector<PreparedRoot> prepare(const std::vector<SyncedRoot>& roots);

// The deepest prepared root whose components begin the path's components
// (exact, case-sensitive); between roots of equal depth the first. Null when
// none does. The pointer refers into `prepared`.
[[nodiscard]] const SyncedRoot* rootContaining(std::string_view path,
                                               const std::vector<PreparedRoot>& prepared);

// Whether some root of `roots` contains the path.
[[nodiscard]] bool contains(std::string_view path, const std::vector<SyncedRoot>& roots);

}  // namespace SyncedRoots

// One downloaded cloud file that may be evicted. Equal when all four fields
// are equal.
struct EvictableItem {
    std::string path;                // the node's absolute path (raw bytes)
    std::string name;                // the node's display name (UTF-8, invalid bytes replaced)
    std::int64_t allocatedSize = 0;  // the most that evicting it frees
    CloudProvider provider = CloudProvider::other;

    const std::string& id() const { return path; }

    bool operator==(const EvictableItem&) const = default;
};

// The evictable files of a scan with their total.
struct EvictionSummary {
    std::int64_t bytes = 0;  // sum of the items' allocated sizes
    std::int64_t itemCount = 0;
    std::vector<EvictableItem> items;

    EvictionSummary() = default;
    // The items in the order given; bytes (saturating) and count computed.
    explicit EvictionSummary(std::vector<EvictableItem> items);

    // No items, no bytes.
    static const EvictionSummary& empty();

    // "Up to " and the amount ("0 bytes" for 0).
    static std::string upperBoundAmount(std::int64_t bytes);
    // "Up to ", the amount and " in downloaded cloud files".
    static std::string upperBoundLabel(std::int64_t bytes);

    bool operator==(const EvictionSummary&) const = default;
};

namespace CloudEviction {

// The evictable files of the scan's tree: files (not folders) without the
// symlink, hardlinkDuplicate, special or dataless flag, with a logical and an
// allocated size of at least 1, inside one of the roots (the deepest root
// gives the provider). Sorted by allocated size descending, then path
// ascending (byte order). Walks every node with an explicit stack; the empty
// summary for a result without a root.
[[nodiscard]] EvictionSummary evictableSummary(const ScanResult& scan,
                                               const std::vector<SyncedRoot>& roots);

// The sum of the allocated sizes of the evictable files in the subtree of
// `node` (the same test as `evictableSummary`), saturating.
[[nodiscard]] std::int64_t evictableAllocatedBytes(const FileNode& node,
                                                   const std::vector<SyncedRoot>& roots);

}  // namespace CloudEviction

}  // namespace tarnwick
