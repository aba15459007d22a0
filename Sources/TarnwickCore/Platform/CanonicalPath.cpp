#include "TarnwickCore/Platform/CanonicalPath.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace tarnwick {

std::string lexicallyNormalPath(std::string_view path) {
    if (path.empty()) return "/";
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
            // Repeated slashes and "." say nothing about the place.
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                // A relative path cannot climb above its start by text alone.
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    if (absolute) result.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result.push_back('/');
        result.append(parts[i]);
    }
    if (result.empty()) return ".";
    return result;
}

std::string standardizedPath(std::string_view path) {
    if (path.empty()) return std::string();
    return lexicallyNormalPath(path);
}

std::string canonicalPath(const std::string& path) {
    if (path.empty()) return "/";
    // A path with a NUL byte names nothing; handing it to realpath would
    // silently resolve only the part before the NUL.
    if (path.find('\0') != std::string::npos) return lexicallyNormalPath(path);
    // realpath with a null buffer allocates the result, so no PATH_MAX
    // buffer can be overrun by a long path.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved) return lexicallyNormalPath(resolved.get());
    return lexicallyNormalPath(path);
}

}  // namespace tarnwick
