// FilePaths: small helpers over FileURL paths (raw bytes) shared by the file
// actions and the model's Trash and export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Support/FileURL.h"

namespace tarnwick {

// The last component of a path ("/" for "/"; trailing "/" ignored).
inline std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The paths of `urls`, in order.
inline std::vector<std::string> pathsOf(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const FileURL& url : urls) paths.push_back(url.path);
    return paths;
}

}  // namespace tarnwick
