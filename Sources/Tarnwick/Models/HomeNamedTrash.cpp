#include "Tarnwick/Models/HomeNamedTrash.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

bool mayLieInAHomeNamedOtherwise(const std::vector<FileURL>& urls, const platform::BaseFolders& folders,
                                 const std::string& mountTable) {
    if (folders.home.empty() || urls.empty()) return false;
    const std::string home = standardizedPath(folders.home);
    if (std::all_of(urls.begin(), urls.end(),
                    [&](const FileURL& url) { return PathUtil::isAtOrUnder(url.path, home); })) {
        return false;
    }
    std::vector<std::string> names;
    std::vector<std::string> written;
    for (const std::string* folder : std::array{&folders.home, &folders.cacheHome, &folders.configHome,
                                                &folders.dataHome}) {
        if (folder->empty()) continue;
        written.push_back(lexicallyNormalPath(*folder));
        std::string name = PathUtil::lastComponent(written.back());
        if (!name.empty() && name != "/") names.push_back(std::move(name));
    }
    // A folder that is the top of a bind mount shows, where the mounted
    // folder lies, that folder's name (/srv/volume mounted on /home/ann):
    // the kernel's table of this process's mounts tells it, from memory.
    if (!mountTable.empty()) {
        for (const platform::MountEntry& mount : platform::readMountInfo(mountTable)) {
            if (std::find(written.begin(), written.end(), mount.mountPoint) == written.end()) continue;
            std::string name = PathUtil::lastComponent(mount.root);
            if (!name.empty() && name != "/") names.push_back(std::move(name));
        }
    }
    return std::any_of(urls.begin(), urls.end(), [&](const FileURL& url) {
        if (PathUtil::isAtOrUnder(url.path, home)) return false;
        std::string_view rest = url.path;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            if (std::find(names.begin(), names.end(), component) != names.end()) return true;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        return false;
    });
}

HomeNamedRequest namedByHome(std::vector<FileURL> urls, TrashGuards guards, const FoldersNamedOtherwise& folders) {
    HomeNamedRequest request{std::move(urls), std::move(guards), nullptr};
    if (folders.isEmpty()) return request;
    auto requested = std::make_shared<RequestedURLs>();
    for (FileURL& url : request.urls) {
        std::optional<std::string> written = folders.writtenPath(url.path);
        if (!written) continue;
        FileURL asked = url;
        url.path = std::move(*written);
        requested->emplace(url.path, std::move(asked));
    }
    if (requested->empty()) return request;
    // The copies of a group are shared by its guards: each list is renamed once.
    std::unordered_map<const std::vector<platform::TrashCopy>*, std::shared_ptr<const std::vector<platform::TrashCopy>>>
        renamed;
    for (std::optional<platform::TrashGuard>& guard : request.guards) {
        if (!guard || !guard->copies) continue;
        auto& copies = renamed[guard->copies.get()];
        if (!copies) {
            auto made = std::make_shared<std::vector<platform::TrashCopy>>(*guard->copies);
            for (platform::TrashCopy& copy : *made) {
                if (std::optional<std::string> written = folders.writtenPath(copy.path)) copy.path = std::move(*written);
            }
            copies = std::move(made);
        }
        guard->copies = copies;
    }
    request.requested = std::move(requested);
    return request;
}

TrashCompletion answeredAsRequested(TrashCompletion done, std::shared_ptr<const RequestedURLs> requested) {
    if (!requested || requested->empty()) return done;
    std::shared_ptr<TrashProgress> progress = done.progress();
    return TrashCompletion(
        [done = std::move(done), requested = std::move(requested)](TrashResult result) {
            const auto asRequested = [&](FileURL& url) {
                if (const auto found = requested->find(url.path); found != requested->end()) url = found->second;
            };
            for (FileURL& url : result.succeeded) asRequested(url);
            for (auto& failure : result.failed) asRequested(failure.first);
            done(std::move(result));
        },
        std::move(progress));
}

}  // namespace tarnwick
