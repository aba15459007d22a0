/*
 * Both listings run through one template that opens, reads and closes the folder and hands each
 * entry to a callback, so they differ only in what they store. The callback also gets the folder's
 * descriptor, which the typed listing uses to examine an entry the file system gave no type for. A
 * result of 0 means the end was reached; any other errno makes the caller drop what it has
 * gathered.
 */
#include "TarnwickCore/Platform/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tarnwick::platform {

namespace {

// Lists `path`, calling `visit(dirFd, entry)` for each entry but "." and "..".
template <typename Visit>
int listFolder(const std::string& path, Visit&& visit) {
    if (path.empty()) return ENOENT;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // fdopendir takes the descriptor over; closedir releases it.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    int listError = 0;
    for (;;) {
        // readdir answers null both at the end and on failure, and only a failure sets errno.
        // Without this reset, a value left by the visitor's fstatat would read as a listing error.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            listError = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        visit(::dirfd(listing), *entry);
    }
    ::closedir(listing);
    return listError;
}

}  // namespace

Result<std::vector<std::string>, int> listFolderNames(const std::string& path) {
    std::vector<std::string> names;
    const int error =
        listFolder(path, [&](int, const dirent& entry) { names.emplace_back(entry.d_name); });
    if (error != 0) return fail(error);
    return names;
}

Result<std::vector<FolderEntry>, int> listFolderEntries(const std::string& path) {
    std::vector<FolderEntry> entries;
    const int error = listFolder(path, [&](int dirFd, const dirent& entry) {
        FolderEntry item{entry.d_name, false, false};
        if (entry.d_type != DT_UNKNOWN) {
            item.typeKnown = true;
            item.isDirectory = entry.d_type == DT_DIR;
        } else {
            struct stat status {};
            if (::fstatat(dirFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                item.typeKnown = true;
                item.isDirectory = S_ISDIR(status.st_mode);
            }
        }
        entries.push_back(std::move(item));
    });
    if (error != 0) return fail(error);
    return entries;
}

}  // namespace tarnwick::platform
