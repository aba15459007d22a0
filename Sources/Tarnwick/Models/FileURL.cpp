/*
 * Turns FileURL values into plain strings. pathsOf copies one path per item, duplicates included,
 * so results match their inputs by index.
 */
#include "Tarnwick/Models/FileURL.h"

#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

std::string FileURL::lastPathComponent() const { return PathUtil::lastComponent(path); }

std::vector<std::string> pathsOf(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const FileURL& url : urls) paths.push_back(url.path);
    return paths;
}

}  // namespace tarnwick
