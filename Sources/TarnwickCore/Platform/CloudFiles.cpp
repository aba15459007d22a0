#include "TarnwickCore/Platform/CloudFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

CloudEvictionError CloudEvictionError::notManagedByFileProvider(std::string text) {
    return CloudEvictionError{Kind::notManagedByFileProvider, std::move(text)};
}

CloudEvictionError CloudEvictionError::fileProviderUnavailable() {
    return CloudEvictionError{Kind::fileProviderUnavailable, {}};
}

CloudEvictionError CloudEvictionError::other(std::string message) {
    return CloudEvictionError{Kind::other, std::move(message)};
}

std::string CloudEvictionError::localizedDescription() const {
    switch (kind) {
        case Kind::notManagedByFileProvider:
            return text.empty() ? "This file is not managed by a File Provider." : text;
        case Kind::fileProviderUnavailable:
            return "File Provider is not available for this file.";
        case Kind::other:
            break;
    }
    return text;
}

}  // namespace tarnwick

namespace tarnwick::platform {

Result<CloudItemStatus, CloudEvictionError> readCloudItemStatus(const std::string& path) {
    struct stat status {};
    if (path.find('\0') != std::string::npos) {
        return fail(CloudEvictionError::other("Couldn't read " + PathUtil::lastComponent(path) +
                                              " (errno " + std::to_string(EINVAL) + ")."));
    }
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        return fail(CloudEvictionError::other("Couldn't read " + PathUtil::lastComponent(path) +
                                              " (errno " + std::to_string(error) + ")."));
    }
    CloudItemStatus item;
    item.isDirectory = S_ISDIR(status.st_mode);
    item.isRegularFile = S_ISREG(status.st_mode);
    item.allocatedSize = static_cast<std::int64_t>(status.st_blocks) * 512;
    return item;
}

std::optional<CloudEvictionError> evictUbiquitousItem(const std::string& /*path*/) {
    return CloudEvictionError::notManagedByFileProvider(kCloudEvictionUnavailableText);
}

std::optional<CloudEvictionError> evictFileProviderItem(const std::string& /*path*/) {
    return CloudEvictionError::notManagedByFileProvider(kCloudEvictionUnavailableText);
}

}  // namespace tarnwick::platform
