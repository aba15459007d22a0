// FilePaths: small helpers over FileURL paths (raw bytes) shared by the file
// actions and the model's Trash and export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Support/FileURL.h"

namespace tarnwick {

// The folder that holds `path`: trailing "/" ignored, "/" for "/" and for a
// top-level entry, "." for a name without "/".
inline std::string parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The paths of `urls`, in order.
inline std::vector<std::string> pathsOf(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const FileURL& url : urls) paths.push_back(url.path);
    return paths;
}

}  // namespace tarnwick
