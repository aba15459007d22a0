// CloudFiles: this system's stand-in for the file-provider mechanism that
// keeps cloud files as evictable local copies.
//
// Provides what a probe finds for one file (`CloudItemStatus`) and the error
// of a probe or an eviction (`CloudEvictionError`), which the eviction
// service (Reclaim/CloudEviction.h) takes from its seam.
//
// Linux has no such mechanism. The probe reads what lstat knows (type and
// allocated size; never dataless, never an iCloud item, no download status);
// both evictions answer, per item, that removing a local download is not
// available on this system, which the eviction service reports as a refusal.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

// The download state of an iCloud item.
enum class UbiquitousDownloadingStatus : std::uint8_t {
    notDownloaded,  // no local copy
    downloaded,     // a local copy, older than the cloud's
    current,        // the local copy is the current version
};

// What a probe found for one file. Equality compares every field.
struct CloudItemStatus {
    bool isDirectory = false;    // a folder (links not followed)
    bool isRegularFile = false;  // a regular file (links not followed)
    bool isDataless = false;     // the content is not stored locally
    bool isUbiquitous = false;   // an iCloud item
    std::optional<UbiquitousDownloadingStatus> downloadingStatus;
    std::int64_t allocatedSize = 0;  // bytes allocated on disk

    bool operator==(const CloudItemStatus&) const = default;
};

// An error of a probe or an eviction. Equality compares kind and text.
struct CloudEvictionError {
    enum class Kind : std::uint8_t {
        notManagedByFileProvider,  // the file is not managed; `text` says why
        fileProviderUnavailable,   // no file provider for the file
        other,                     // any other failure; `text` is its message
    };
    Kind kind = Kind::other;
    std::string text;

    static CloudEvictionError notManagedByFileProvider(std::string text);
    static CloudEvictionError fileProviderUnavailable();
    static CloudEvictionError other(std::string message);

    // notManagedByFileProvider: its text, or "This file is not managed by a
    // File Provider." when that is empty; fileProviderUnavailable: "File
    // Provider is not available for this file."; other: its text.
    std::string localizedDescription() const;

    bool operator==(const CloudEvictionError&) const = default;
};

}  // namespace tarnwick

namespace tarnwick::platform {

// The text of the refusal that every live eviction gives.
inline constexpr const char* kCloudEvictionUnavailableText =
    "Removing the local download of a cloud file is not available on this system.";

// lstat of `path` as a CloudItemStatus. Fails with the message "Couldn't read "
// + the last path component + " (errno " + the number + ")." when lstat fails.
[[nodiscard]] Result<CloudItemStatus, CloudEvictionError> readCloudItemStatus(
    const std::string& path);

// Both answer notManagedByFileProvider with `kCloudEvictionUnavailableText`;
// nothing on the disk changes.
[[nodiscard]] std::optional<CloudEvictionError> evictUbiquitousItem(const std::string& path);
[[nodiscard]] std::optional<CloudEvictionError> evictFileProviderItem(const std::string& path);

}  // namespace tarnwick::platform
