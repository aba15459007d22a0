#include "Tarnwick/Models/HomeNamedTrash.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

// The names of `folders`: as written, and with `resolve` also with their
// links resolved and by the mount table at `mountTable` (empty: none read).
HomeFolderNames namesOfTheHome(const platform::BaseFolders& folders, bool resolve, const std::string& mountTable) {
    HomeFolderNames read;
    if (folders.home.empty()) return read;
    const auto addOnce = [](std::vector<std::string>& list, std::string text) {
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    };
    const auto addName = [&](std::string_view path) {
        std::string name = PathUtil::lastComponent(path);
        if (!name.empty() && name != "/") addOnce(read.names, std::move(name));
    };
    // Each folder as written and with its links resolved: the mount table
    // names mount points resolved, and a home written through a link
    // (HOME=/home/me -> /mnt/b) meets its mount only so.
    std::vector<std::string> forms;
    for (const std::string* folder : std::array{&folders.home, &folders.cacheHome, &folders.configHome,
                                                &folders.dataHome}) {
        if (folder->empty()) continue;
        const KnownFolder known = resolve ? KnownFolder::of(*folder) : KnownFolder{};
        for (std::string form : {lexicallyNormalPath(*folder), known.asMoved, known.resolved}) {
            if (form.empty()) continue;
            if (folder == &folders.home) addOnce(read.homes, standardizedPath(form));
            addName(form);
            addOnce(forms, std::move(form));
        }
    }
    if (!resolve || mountTable.empty()) return read;
    const std::vector<platform::MountEntry> mounts = platform::readMountInfo(mountTable);
    for (const std::string& form : forms) {
        for (const platform::MountEntry& mount : mounts) {
            // The top of a bind mount shows, where the mounted folder lies,
            // that folder's name (/srv/volume mounted on /home/ann).
            if (mount.mountPoint == form) addName(mount.root);
        }
        // A mount's root is a path inside the mounted file system: the
        // folder's own is read from the mount that holds it, and a mount of
        // that file system with that root shows the folder whole at its
        // mount point (the home bind-mounted at /b).
        const platform::MountEntry* own = platform::mountHolding(mounts, form);
        if (own == nullptr) continue;
        const std::string inside = platform::pathInMountedFileSystem(*own, form);
        for (const platform::MountEntry& mount : mounts) {
            if (mount.major == own->major && mount.minor == own->minor && mount.root == inside) {
                addName(mount.mountPoint);
            }
        }
    }
    return read;
}

}  // namespace

HomeFolderNames HomeFolderNames::read(const platform::BaseFolders& folders, const std::string& mountTable) {
    return namesOfTheHome(folders, true, mountTable);
}

HomeFolderNames HomeFolderNames::asWritten(const platform::BaseFolders& folders) {
    return namesOfTheHome(folders, false, {});
}

bool HomeFolderNames::areOf(const std::string& home) const {
    return !home.empty() && !homes.empty() && homes.front() == standardizedPath(home);
}

bool mayLieInAHomeNamedOtherwise(const std::vector<FileURL>& urls, const HomeFolderNames& home) {
    if (home.homes.empty() || home.names.empty()) return false;
    return std::any_of(urls.begin(), urls.end(), [&](const FileURL& url) {
        if (std::any_of(home.homes.begin(), home.homes.end(),
                        [&](const std::string& form) { return PathUtil::isAtOrUnder(url.path, form); })) {
            return false;
        }
        std::string_view rest = url.path;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            if (std::find(home.names.begin(), home.names.end(), component) != home.names.end()) return true;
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
