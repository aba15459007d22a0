// CloudFiles: this system's stand-in for the file-provider mechanism that
// keeps cloud files as evictable local copies.
//
// Linux has no such mechanism. The probe reads what lstat knows (type and
// allocated size; never dataless, never an iCloud item, no download status);
// both evictions answer, per item, that removing a local download is not
// available on this system, which the eviction service reports as a refusal.
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>

#include "TarnwickCore/Reclaim/CloudEviction.h"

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
