#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/TrashRecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Platform/UniqueFd.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/CoveringPaths.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick::platform {

// ---------------------------------------------------------------------------
// The real system calls

int TrashSystem::open(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags, mode);
}
int TrashSystem::openAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    return ::openat(dirFd, name.c_str(), flags, mode);
}
int TrashSystem::stat(const std::string& path, struct stat* out) {
    return ::stat(path.c_str(), out);
}
int TrashSystem::lstat(const std::string& path, struct stat* out) {
    return ::lstat(path.c_str(), out);
}
int TrashSystem::fstat(int fd, struct stat* out) {
    return ::fstat(fd, out);
}
int TrashSystem::fstatAt(int dirFd, const std::string& name, struct stat* out, int flags) {
    return ::fstatat(dirFd, name.c_str(), out, flags);
}
int TrashSystem::mkdir(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode);
}
int TrashSystem::mkdirAt(int dirFd, const std::string& name, mode_t mode) {
    return ::mkdirat(dirFd, name.c_str(), mode);
}
int TrashSystem::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
ssize_t TrashSystem::read(int fd, void* data, std::size_t size) {
    return ::read(fd, data, size);
}
ssize_t TrashSystem::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int TrashSystem::fsync(int fd) {
    return ::fsync(fd);
}
int TrashSystem::syncfs(int fd) {
    return ::syncfs(fd);
}
int TrashSystem::renameAt2(int oldDirFd, const std::string& oldName, int newDirFd,
                           const std::string& newName, unsigned flags) {
    return ::renameat2(oldDirFd, oldName.c_str(), newDirFd, newName.c_str(), flags);
}
int TrashSystem::unlinkAt(int dirFd, const std::string& name, int flags) {
    return ::unlinkat(dirFd, name.c_str(), flags);
}
std::optional<std::vector<std::string>> TrashSystem::listAt(int dirFd) {
    // fdopendir takes the descriptor over, so it gets a duplicate and the
    // caller keeps its own.
    const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int saved = errno;
        ::close(copy);
        errno = saved;
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        errno = readError;
        return std::nullopt;
    }
    return names;
}
std::optional<std::string> TrashSystem::realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    ::free(resolved);
    return result;
}

// A later mount covers an earlier one at the same place, so among equal mount
// points the latest line wins.
std::optional<std::uint64_t> mountIdFromMountTable(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        if (length >= 0) errno = ENAMETOOLONG;
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    const std::vector<MountEntry> mounts = readMountInfo("/proc/self/mountinfo");
    if (const MountEntry* mount = mountHolding(mounts, path)) return mount->mountID;
    errno = mounts.empty() ? ENOENT : EINVAL;
    return std::nullopt;
}

std::optional<std::uint64_t> TrashSystem::mountId(int fd) {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID,
                &status) == 0 &&
        (status.stx_mask & STATX_MNT_ID) != 0) {
        return static_cast<std::uint64_t>(status.stx_mnt_id);
    }
    return mountIdFromMountTable(fd);
}

uid_t TrashSystem::userId() {
    return ::getuid();
}
std::time_t TrashSystem::now() {
    return std::time(nullptr);
}

TrashSystem& TrashSystem::real() {
    // Never destroyed: job threads may still read it while the program exits.
    static TrashSystem& system = *new TrashSystem();
    return system;
}

namespace {

// A failure with a text reason.
Failure<std::string> failure(std::string reason) {
    return Failure<std::string>{std::move(reason)};
}

// The folder that holds `path`: "." for a bare name.
std::string folderOf(std::string_view path) {
    const std::string_view parent = PathUtil::parentPath(path);
    return parent.empty() ? std::string(".") : std::string(parent);
}

// Whether an open folder is usable as a trash folder of `uid`: a real folder
// owned by the user. Answers the reason when it is not.
std::optional<std::string> unsafeTrashReason(const struct stat& info, uid_t uid) {
    if (!S_ISDIR(info.st_mode)) return std::string("it is not a folder");
    if (info.st_uid != uid) return std::string("it belongs to another user");
    return std::nullopt;
}

// Opens the folder `name` in `dirFd` without following a link, creating it
// (mode 0700) when it is missing.
Result<UniqueFd, int> openOrCreateFolder(TrashSystem& system, int dirFd,
                                           const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = system.openAt(dirFd, name, kFlags, 0);
    if (fd < 0 && errno == ENOENT) {
        if (system.mkdirAt(dirFd, name, 0700) != 0 && errno != EEXIST) return fail(int{errno});
        fd = system.openAt(dirFd, name, kFlags, 0);
    }
    if (fd < 0) return fail(int{errno});
    return UniqueFd(fd);
}

// An open trash folder with its files/ and info/ folders.
struct OpenTrash {
    std::string path;  // the trash folder
    UniqueFd files;
    UniqueFd info;
    // Per item name, the first numbered trash name this request has not found
    // taken yet: a request of many items of one name (a "package.json" from
    // each of a thousand folders) tries each taken name once, not once per item.
    std::unordered_map<std::string, unsigned> firstUntried;
};

// Opens (creating files/ and info/ when needed) the trash folder at `path`,
// which must exist already and pass the ownership check.
Result<OpenTrash, std::string> openTrash(TrashSystem& system, const std::string& path, uid_t uid) {
    UniqueFd trash(system.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!trash.valid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return failure("The trash folder " + path + " is not a real folder.");
        }
        return failure("The trash folder " + path + " could not be opened (" + errorText(error) +
                       ").");
    }
    struct stat info {};
    if (system.fstat(trash.get(), &info) != 0) {
        return failure("The trash folder " + path + " could not be examined (" + errorText(errno) +
                       ").");
    }
    if (auto reason = unsafeTrashReason(info, uid)) {
        return failure("The trash folder " + path + " is not safe to use: " + *reason + ".");
    }
    auto files = openOrCreateFolder(system, trash.get(), "files");
    if (!files) {
        return failure("The trash folder " + path + "/files could not be opened (" +
                       errorText(files.error()) + ").");
    }
    auto info2 = openOrCreateFolder(system, trash.get(), "info");
    if (!info2) {
        return failure("The trash folder " + path + "/info could not be opened (" +
                       errorText(info2.error()) + ").");
    }
    return OpenTrash{path, std::move(files).value(), std::move(info2).value(), {}};
}

// Creates every missing folder of `path` with mode 0700 (the home trash and
// the data folders above it).
bool makeFolders(TrashSystem& system, const std::string& path) {
    struct stat info {};
    if (system.stat(path, &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = folderOf(path);
    if (parent != path && !makeFolders(system, parent)) return false;
    return system.mkdir(path, 0700) == 0 || errno == EEXIST;
}

// The device of `path` or of its nearest existing ancestor.
std::optional<dev_t> deviceOfNearest(TrashSystem& system, std::string path) {
    for (;;) {
        struct stat info {};
        if (system.stat(path, &info) == 0) return info.st_dev;
        const std::string parent = folderOf(path);
        if (parent == path) return std::nullopt;
        path = parent;
    }
}

// The top folder of the mounted file system that holds the folder `folder`
// (a canonical path on device `device`): the highest ancestor on that device.
std::string topFolderOf(TrashSystem& system, std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string parent = folderOf(folder);
        struct stat info {};
        if (system.stat(parent, &info) != 0 || info.st_dev != device) break;
        folder = parent;
    }
    return folder;
}

// The trash folder of the user on the file system whose top folder is
// `topdir`, created when needed, by the freedesktop rules.
Result<OpenTrash, std::string> volumeTrash(TrashSystem& system, const std::string& topdir,
                                           uid_t uid) {
    const std::string uidText = std::to_string(uid);
    const std::string shared = PathUtil::join(topdir, ".Trash");
    struct stat info {};
    // $topdir/.Trash is usable only when it is a real folder (not a link)
    // with the sticky bit; otherwise it must not be used at all.
    if (system.lstat(shared, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const std::string own = PathUtil::join(shared, uidText);
        if (system.mkdir(own, 0700) == 0 || errno == EEXIST) {
            auto opened = openTrash(system, own, uid);
            if (opened) return opened;
        }
    }
    const std::string single = PathUtil::join(topdir, ".Trash-" + uidText);
    if (system.mkdir(single, 0700) != 0 && errno != EEXIST) {
        return failure("There is no usable trash folder on the volume at " + topdir + ": " +
                       single + " could not be created (" + errorText(errno) + ").");
    }
    auto opened = openTrash(system, single, uid);
    if (!opened) {
        return failure("There is no usable trash folder on the volume at " + topdir + ". " +
                       opened.error());
    }
    return opened;
}

// The file name under which an item goes into files/: its own name, then
// name.2, name.3, ..., cut so that name + ".trashinfo" fits a file name.
std::string trashName(const std::string& name, unsigned attempt) {
    std::string suffix;
    if (attempt > 1) {
        suffix.push_back('.');
        suffix += std::to_string(attempt);
    }
    constexpr std::size_t kInfoSuffixLength = 10;  // ".trashinfo"
    const std::size_t room = NAME_MAX - kInfoSuffixLength - suffix.size();
    // Never cut a character in two; bytes that form no character are cut singly.
    return name.substr(0, utf8PrefixLength(name, room)) + suffix;
}

std::string deletionDate(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

bool writeAll(TrashSystem& system, int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = system.write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Locations

std::string homeTrashFolder(const std::string& home) {
    // XDG_DATA_HOME by the one XDG rule: a relative value, "/" or the home
    // itself counts as unset.
    return PathUtil::join(BaseFolders::forHome(home).dataHome, "Trash");
}

namespace {

// The trash folders of `uid` on the file systems of `topFolders`, each top
// folder once; "/" among them only `withRoot`.
std::vector<std::string> trashFoldersOn(const std::vector<std::string>& topFolders, uid_t uid,
                                        TrashSystem& system, bool withRoot) {
    std::vector<std::string> folders;
    std::set<std::string> seen;
    const std::string uidText = std::to_string(uid);
    for (const std::string& topdir : topFolders) {
        if ((topdir == "/" && !withRoot) || !seen.insert(topdir).second) continue;
        struct stat info {};
        const std::string shared = PathUtil::join(topdir, ".Trash");
        if (system.lstat(shared, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
            const std::string own = PathUtil::join(shared, uidText);
            if (system.lstat(own, &info) == 0 && !unsafeTrashReason(info, uid)) {
                folders.push_back(own);
            }
        }
        const std::string single = PathUtil::join(topdir, ".Trash-" + uidText);
        if (system.lstat(single, &info) == 0 && !unsafeTrashReason(info, uid)) {
            folders.push_back(single);
        }
    }
    return folders;
}

}  // namespace

std::vector<std::string> volumeTrashFolders(const std::vector<std::string>& topFolders, uid_t uid,
                                            TrashSystem& system) {
    return trashFoldersOn(topFolders, uid, system, false);
}

std::vector<std::string> everyVolumeTrashFolder(const std::vector<std::string>& topFolders,
                                                uid_t uid, TrashSystem& system) {
    return trashFoldersOn(topFolders, uid, system, true);
}

// ---------------------------------------------------------------------------
// Moving

std::string percentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                          byte == '.' || byte == '~' || byte == '/';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

namespace {

constexpr std::size_t kChunkRecords = kTrashRecordsPerSync;
// The numbered trash names tried for one item name, "name" to "name.10000".
constexpr unsigned kMaxTrashNameAttempts = 10000;

// Moves the entry `name` of the open folder `source` into the trash's files/
// under the first free trash name, each name reserved first by an exclusive
// .trashinfo holding `contents`, which is removed again when the move fails.
// Answers the item's new path.
// The check made right before each rename: the reason the entry `name` of
// the open folder must stay, or nothing when it may move.
using RenameCheck = std::function<std::optional<std::string>(int folder, const std::string& name)>;

Result<std::string, std::string> reserveAndMove(TrashSystem& system, OpenTrash& trash,
                                                int source, const std::string& name,
                                                const std::string& contents,
                                                const struct stat& item,
                                                const RenameCheck& check) {
    unsigned& firstUntried = trash.firstUntried.try_emplace(name, 1).first->second;
    for (unsigned attempt = firstUntried; attempt <= kMaxTrashNameAttempts; ++attempt) {
        firstUntried = attempt + 1;
        const std::string candidate = trashName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        // The exclusive creation of the .trashinfo reserves the name.
        UniqueFd info(system.openAt(trash.info.get(), infoName,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.valid()) {
            if (errno == EEXIST) continue;
            return failure("The Trash information could not be written (" + errorText(errno) +
                           ").");
        }
        if (!writeAll(system, info.get(), contents) || system.fsync(info.get()) != 0) {
            const int error = errno;
            system.unlinkAt(trash.info.get(), infoName, 0);
            return failure("The Trash information could not be written (" + errorText(error) +
                           ").");
        }
        if (check) {
            if (std::optional<std::string> refusal = check(source, name)) {
                system.unlinkAt(trash.info.get(), infoName, 0);
                return failure(std::move(*refusal));
            }
        }
        if (system.renameAt2(source, name, trash.files.get(), candidate, RENAME_NOREPLACE) == 0) {
            return PathUtil::join(PathUtil::join(trash.path, "files"), candidate);
        }
        const int error = errno;
        // Roll back: the name is released and the item stays where it was.
        system.unlinkAt(trash.info.get(), infoName, 0);
        if (error == EEXIST) continue;  // a stray item without .trashinfo holds the name
        if (error == EXDEV) {
            return failure(
                "The item is on another file system than its trash folder and is not "
                "copied.");
        }
        if (error == EINVAL && !S_ISDIR(item.st_mode)) {
            return failure("This file system cannot move items without the risk of overwriting (" +
                           errorText(error) + ").");
        }
        return fail(errorText(error));
    }
    return fail(std::string("No free name was found in the Trash."));
}

}  // namespace

namespace {

// The path of an item to move (a trailing "/" dropped) and its last name;
// absent for a path that names nothing movable.
std::optional<std::pair<std::string, std::string>> itemParts(const std::string& requestedPath) {
    // The system would read such a path only up to its first NUL byte, which
    // names another item.
    if (requestedPath.find('\0') != std::string::npos) return std::nullopt;
    std::string path = requestedPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = PathUtil::lastComponent(path);
    if (path.empty() || path == "/" || name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return std::pair{std::move(path), std::move(name)};
}

}  // namespace

std::optional<std::string> trashItemPath(
    const std::string& path,
    const std::function<std::optional<std::string>(const std::string&)>& realPath) {
    const auto parts = itemParts(path);
    if (!parts) {
        errno = EINVAL;
        return std::nullopt;
    }
    const auto folder = realPath ? realPath(folderOf(parts->first))
                                 : TrashSystem::real().realPath(folderOf(parts->first));
    if (!folder) return std::nullopt;
    return PathUtil::join(*folder, parts->second);
}

namespace {

// Folders resolved once per request.
class FolderResolver {
  public:
    explicit FolderResolver(TrashSystem& system) : system_(system) {}

    // `trashItemPath` of `path` through the system's realPath; absent when
    // it names nothing movable or its folder cannot be resolved.
    std::optional<std::string> itemPath(const std::string& path) {
        const auto parts = itemParts(path);
        if (!parts) return std::nullopt;
        const std::string folder = folderOf(parts->first);
        auto found = folders_.find(folder);
        if (found == folders_.end()) found = folders_.emplace(folder, system_.realPath(folder)).first;
        if (!found->second) return std::nullopt;
        return PathUtil::join(*found->second, parts->second);
    }

  private:
    TrashSystem& system_;
    std::unordered_map<std::string, std::optional<std::string>> folders_;
};

// The guards of one request: which copies move with it, and whether a
// copy still stands.
class GuardChecker {
  public:
    GuardChecker(TrashSystem& system, const std::vector<TrashRequest>& request)
        : system_(system), resolver_(system) {
        for (const TrashRequest& item : request) {
            if (auto path = resolver_.itemPath(item.path)) moving_.insert(std::move(*path));
        }
    }

    // The reason the entry `name` of the open folder `folder` must stay under
    // `guard`; nothing when it may move.
    std::optional<std::string> refusal(const TrashGuard& guard, int folder, const std::string& name) {
        struct stat info {};
        if (system_.fstatAt(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::string(kKeptChanged);
        }
        const FileIdentity actual = identityOf(info);
        if (!(actual == guard.item)) return std::string(kKeptChanged);
        if (!guard.copies) return std::string(kKeptLastCopy);
        for (const TrashCopy& copy : *guard.copies) {
            if (copy.identity.sameFile(guard.item) || movesWithRequest(copy.path)) continue;
            struct stat other {};
            if (system_.lstat(copy.path, &other) != 0) continue;
            const FileIdentity found = identityOf(other);
            if (found == copy.identity && !found.sameFile(actual)) return std::nullopt;
        }
        return std::string(kKeptLastCopy);
    }

  private:
    // Whether the copy at `path`, or a folder above it, is an item of the
    // request; a copy whose folder cannot be resolved counts as moving.
    bool movesWithRequest(const std::string& path) {
        const std::optional<std::string> resolved = resolver_.itemPath(path);
        if (!resolved) return true;
        const std::string_view view(*resolved);
        if (moving_.count(std::string(view)) != 0) return true;
        for (std::size_t i = 1; i < view.size(); ++i) {
            if (view[i] == '/' && moving_.count(std::string(view.substr(0, i))) != 0) return true;
        }
        return false;
    }

    TrashSystem& system_;
    FolderResolver resolver_;
    std::unordered_set<std::string> moving_;
};

// The trash folders of one request, each found, created and opened once.
class TrashChooser {
  public:
    TrashChooser(TrashSystem& system, std::string homeTrash)
        : system_(system), homeTrash_(std::move(homeTrash)), uid_(system.userId()) {}

    // The open trash folder for the item at `itemPath` (`item` its lstat,
    // `folder` its canonical folder) and its Path= value, before encoding.
    // Refuses an item inside a trash folder, and a folder that holds the
    // home trash.
    Result<std::pair<OpenTrash*, std::string>, std::string> choose(const std::string& folder,
                                                                   const std::string& itemPath,
                                                                   const struct stat& item) {
        if (!homeDevice_) homeDevice_ = deviceOfNearest(system_, homeTrash_);
        if (*homeDevice_ && **homeDevice_ == item.st_dev) {
            if (!canonicalHomeTrash_) canonicalHomeTrash_ = system_.realPath(homeTrash_).value_or(homeTrash_);
            if (PathUtil::isAtOrUnder(itemPath, *canonicalHomeTrash_)) {
                return failure("The item is already in the Trash.");
            }
            if (S_ISDIR(item.st_mode) && PathUtil::isAtOrUnder(*canonicalHomeTrash_, itemPath)) {
                return failure("The Trash itself lies inside this folder.");
            }
            auto opened = open(homeTrash_, [this]() -> Result<OpenTrash, std::string> {
                if (!makeFolders(system_, homeTrash_)) {
                    return failure("The trash folder " + homeTrash_ + " could not be created (" +
                                   errorText(errno) + ").");
                }
                return openTrash(system_, homeTrash_, uid_);
            });
            if (!opened) return fail(opened.error());
            return std::pair{*opened, itemPath};
        }
        auto top = topFolders_.find(folder);
        if (top == topFolders_.end()) {
            top = topFolders_.emplace(folder, topFolderOf(system_, folder, item.st_dev)).first;
        }
        const std::string& topdir = top->second;
        const std::string shared = PathUtil::join(topdir, ".Trash");
        const std::string single = PathUtil::join(topdir, ".Trash-" + std::to_string(uid_));
        if (PathUtil::isAtOrUnder(itemPath, shared) || PathUtil::isAtOrUnder(itemPath, single)) {
            return failure("The item is already in the Trash.");
        }
        auto opened = open("volume:" + topdir, [this, &topdir] { return volumeTrash(system_, topdir, uid_); });
        if (!opened) return fail(opened.error());
        // A relative Path= keeps the entry restorable when the volume is
        // mounted elsewhere.
        return std::pair{*opened, topdir == "/" ? itemPath.substr(1) : itemPath.substr(topdir.size() + 1)};
    }

    // Every trash folder opened so far.
    std::vector<OpenTrash*> opened() {
        std::vector<OpenTrash*> all;
        for (auto& [key, trash] : trashes_) {
            if (trash) all.push_back(trash.value().get());
        }
        return all;
    }

  private:
    template <typename Open>
    Result<OpenTrash*, std::string> open(const std::string& key, Open&& make) {
        auto found = trashes_.find(key);
        if (found == trashes_.end()) {
            auto made = make();
            Result<std::unique_ptr<OpenTrash>, std::string> held = fail(std::string());
            if (made) {
                held = std::make_unique<OpenTrash>(std::move(made).value());
            } else {
                held = fail(made.error());
            }
            found = trashes_.emplace(key, std::move(held)).first;
        }
        if (!found->second) return fail(found->second.error());
        return found->second.value().get();
    }

    TrashSystem& system_;
    std::string homeTrash_;
    uid_t uid_;
    std::optional<std::optional<dev_t>> homeDevice_;
    std::optional<std::string> canonicalHomeTrash_;
    std::unordered_map<std::string, std::string> topFolders_;
    std::map<std::string, Result<std::unique_ptr<OpenTrash>, std::string>> trashes_;
};

// One item of a request on its way: found, reserved, moved.
struct BatchItem {
    std::string name;    // the last name, as written
    std::string folder;  // the canonical folder
    struct stat item {};
    FileIdentity folderIdentity;  // of the canonical folder
    OpenTrash* trash = nullptr;
    std::string contents;   // of its .trashinfo
    unsigned attempt = 0;   // of the reserved name; 0: none reserved
};

// The open folders the renames act on, a few at a time: items of one
// folder usually come together.
class SourceFolders {
  public:
    explicit SourceFolders(TrashSystem& system) : system_(system) {}
    // The open folder at the canonical path `folder`; -1 with errno set.
    int open(const std::string& folder) {
        auto found = folders_.find(folder);
        if (found != folders_.end()) return found->second.get();
        if (folders_.size() >= kHeld) folders_.clear();
        UniqueFd fd(system_.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!fd.valid()) return -1;
        return folders_.emplace(folder, std::move(fd)).first->second.get();
    }

  private:
    static constexpr std::size_t kHeld = 64;
    TrashSystem& system_;
    std::unordered_map<std::string, UniqueFd> folders_;
};

// Finds the item's folder and trash folder and composes its .trashinfo.
Result<BatchItem, std::string> prepare(TrashSystem& system, const std::string& requestedPath,
                                       TrashChooser& chooser,
                                       std::unordered_map<std::string, std::optional<std::string>>& realFolders,
                                       std::unordered_map<std::string, FileIdentity>& folderDevices,
                                       const std::string& date) {
    const auto parts = itemParts(requestedPath);
    if (!parts) return failure("This item cannot be moved to the Trash.");
    const auto& [path, name] = *parts;
    BatchItem prepared;
    prepared.name = name;
    if (system.lstat(path, &prepared.item) != 0) return fail(errorText(errno));

    // The item's folder, with links resolved, names the item in Path= and
    // finds its file system's top folder.
    const std::string written = folderOf(path);
    auto real = realFolders.find(written);
    if (real == realFolders.end()) {
        std::optional<std::string> resolved = system.realPath(written);
        if (!resolved) return fail(errorText(errno));
        real = realFolders.emplace(written, std::move(resolved)).first;
    }
    prepared.folder = *real->second;
    const std::string itemPath = PathUtil::join(prepared.folder, name);

    auto device = folderDevices.find(prepared.folder);
    if (device == folderDevices.end()) {
        struct stat folderInfo {};
        if (system.stat(prepared.folder, &folderInfo) != 0) return fail(errorText(errno));
        device = folderDevices.emplace(prepared.folder, identityOf(folderInfo)).first;
    }
    prepared.folderIdentity = device->second;
    if (device->second.device != static_cast<std::uint64_t>(prepared.item.st_dev)) {
        return failure("A mount point cannot be moved to the Trash.");
    }

    auto target = chooser.choose(prepared.folder, itemPath, prepared.item);
    if (!target) return fail(target.error());
    prepared.trash = target->first;
    prepared.contents = "[Trash Info]\nPath=" + percentEncodePath(target->second) + "\nDeletionDate=" + date + "\n";
    return prepared;
}

// Reserves the item's first free trash name with an exclusive .trashinfo
// holding its contents; `durable`: synced on its own. Sets `attempt`.
Result<bool, std::string> reserve(TrashSystem& system, BatchItem& item, bool durable) {
    unsigned& firstUntried = item.trash->firstUntried.try_emplace(item.name, 1).first->second;
    for (unsigned attempt = firstUntried; attempt <= kMaxTrashNameAttempts; ++attempt) {
        firstUntried = attempt + 1;
        const std::string infoName = trashName(item.name, attempt) + ".trashinfo";
        UniqueFd info(system.openAt(item.trash->info.get(), infoName,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.valid()) {
            if (errno == EEXIST) continue;
            return failure("The Trash information could not be written (" + errorText(errno) + ").");
        }
        if (!writeAll(system, info.get(), item.contents) || (durable && system.fsync(info.get()) != 0)) {
            const int error = errno;
            system.unlinkAt(item.trash->info.get(), infoName, 0);
            return failure("The Trash information could not be written (" + errorText(error) + ").");
        }
        item.attempt = attempt;
        return true;
    }
    return fail(std::string("No free name was found in the Trash."));
}

// Removes the item's reserved .trashinfo again.
void release(TrashSystem& system, BatchItem& item) {
    if (item.attempt == 0) return;
    system.unlinkAt(item.trash->info.get(), trashName(item.name, item.attempt) + ".trashinfo", 0);
    item.attempt = 0;
}

// Renames the reserved item into files/ after `check`; on a name taken by a
// stray item it goes on as a single move from the next name.
Result<std::string, std::string> renameReserved(TrashSystem& system, BatchItem& item, int source,
                                                const RenameCheck& check) {
    if (check) {
        if (std::optional<std::string> refusal = check(source, item.name)) {
            release(system, item);
            return failure(std::move(*refusal));
        }
    }
    const std::string candidate = trashName(item.name, item.attempt);
    if (system.renameAt2(source, item.name, item.trash->files.get(), candidate, RENAME_NOREPLACE) == 0) {
        item.attempt = 0;  // the .trashinfo now belongs to the moved item
        return PathUtil::join(PathUtil::join(item.trash->path, "files"), candidate);
    }
    const int error = errno;
    release(system, item);
    if (error == EEXIST) {
        return reserveAndMove(system, *item.trash, source, item.name, item.contents, item.item, check);
    }
    if (error == EXDEV) {
        return failure("The item is on another file system than its trash folder and is not copied.");
    }
    if (error == EINVAL && !S_ISDIR(item.item.st_mode)) {
        return failure("This file system cannot move items without the risk of overwriting (" + errorText(error) +
                       ").");
    }
    return fail(errorText(error));
}

}  // namespace

Result<std::string, std::string> moveToTrash(const std::string& requestedPath,
                                             const std::string& homeTrash, TrashSystem& system) {
    auto results = moveToTrash(std::vector<TrashRequest>{{requestedPath, std::nullopt}}, homeTrash, system);
    return std::move(results.front());
}

// A request moves in chunks of at most `kChunkRecords` items, each in three
// steps, so that its .trashinfo files are made durable together instead of
// one by one: every item's .trashinfo of the chunk is written, one syncfs per
// trash file system makes them durable (a folder sync would not make their
// contents durable), then the chunk's items are renamed in order, each right
// after its guard's check. A process killed between the sync and the renames
// leaves at most one chunk of records that name no item (the sweep of
// `removeStaleTrashRecords` takes them away later). A refused or failed
// item's .trashinfo is removed again; a failed syncfs fails the chunk's items
// of that trash. A request of one item syncs its one file instead.
//
// An item inside another item of the same request moves with that one and is
// not renamed on its own: its folder, opened before, may already lie in the
// Trash. It answers its place inside the moved item, or that item's failure.
// A repeated item is tried again (its guard may differ) and fails as gone.
std::vector<Result<std::string, std::string>> moveToTrash(const std::vector<TrashRequest>& request,
                                                          const std::string& homeTrash, TrashSystem& system,
                                                          const std::function<bool(std::size_t handled)>& proceed,
                                                          std::vector<std::optional<MovedItem>>* found) {
    std::vector<Result<std::string, std::string>> results(request.size(), fail(std::string()));
    std::vector<std::optional<BatchItem>> items(request.size());
    TrashChooser chooser(system, homeTrash);
    std::unordered_map<std::string, std::optional<std::string>> realFolders;
    std::unordered_map<std::string, FileIdentity> folderDevices;
    const std::string date = deletionDate(system.now());
    if (found != nullptr) found->assign(request.size(), std::nullopt);

    // 0. The items as the moves act on them, and which lie inside another.
    std::vector<std::string> itemPaths(request.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        const auto parts = itemParts(request[i].path);
        if (!parts) continue;
        const std::string written = folderOf(parts->first);
        auto real = realFolders.find(written);
        if (real == realFolders.end()) {
            std::optional<std::string> resolved = system.realPath(written);
            // A folder that does not resolve is left for `prepare` to report.
            if (!resolved) continue;
            real = realFolders.emplace(written, std::move(resolved)).first;
        }
        // Unique per item: an empty path never covers another.
        itemPaths[i] = PathUtil::join(*real->second, parts->second);
    }
    const std::vector<std::size_t> covering = coveringPathIndexes(itemPaths);
    // Whether the item lies inside another item (a repeated item is asked
    // for again, with its own guard).
    const auto inside = [&](std::size_t i) {
        return !itemPaths[i].empty() && itemPaths[covering[i]].size() < itemPaths[i].size();
    };
    std::vector<std::size_t> own;
    own.reserve(request.size());
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (!inside(i)) own.push_back(i);
    }
    const bool single = own.size() == 1;

    std::optional<GuardChecker> checker;
    if (std::any_of(request.begin(), request.end(), [](const TrashRequest& item) { return item.guard.has_value(); })) {
        checker.emplace(system, request);
    }
    SourceFolders sources(system);
    for (std::size_t first = 0; first < own.size(); first += kChunkRecords) {
        if (first > 0 && proceed && !proceed(first)) {
            // Stopped between two chunks: what is left is answered, untouched.
            for (std::size_t rest = first; rest < own.size(); ++rest) {
                results[own[rest]] = fail(std::string(kNotTried));
            }
            break;
        }
        const std::span<const std::size_t> chunk(own.data() + first, std::min(kChunkRecords, own.size() - first));

        // 1. Each item's trash folder and its reserved .trashinfo.
        for (const std::size_t i : chunk) {
            auto prepared = prepare(system, request[i].path, chooser, realFolders, folderDevices, date);
            if (!prepared) {
                results[i] = fail(prepared.error());
                continue;
            }
            items[i] = std::move(prepared).value();
            auto reserved = reserve(system, *items[i], single);
            if (!reserved) {
                results[i] = fail(reserved.error());
                items[i].reset();
            }
        }

        // 2. Durable before any item of the chunk moves.
        if (!single) {
            for (OpenTrash* trash : chooser.opened()) {
                const bool used = std::any_of(chunk.begin(), chunk.end(), [&](std::size_t i) {
                    return items[i] && items[i]->trash == trash;
                });
                if (!used || system.syncfs(trash->info.get()) == 0) continue;
                const std::string reason =
                    "The Trash information could not be written (" + errorText(errno) + ").";
                for (const std::size_t i : chunk) {
                    if (!items[i] || items[i]->trash != trash) continue;
                    release(system, *items[i]);
                    items[i].reset();
                    results[i] = fail(reason);
                }
            }
        }

        // 3. The renames, in order.
        for (const std::size_t i : chunk) {
            if (!items[i]) continue;
            BatchItem& item = *items[i];
            const int source = sources.open(item.folder);
            if (source < 0) {
                const int error = errno;
                release(system, item);
                results[i] = fail(errorText(error));
            } else {
                RenameCheck check;
                if (request[i].guard) {
                    check = [&checker, &guard = *request[i].guard](int folder, const std::string& name) {
                        return checker->refusal(guard, folder, name);
                    };
                }
                results[i] = renameReserved(system, item, source, check);
                if (results[i] && found != nullptr) {
                    (*found)[i] = MovedItem{PathUtil::join(item.folder, item.name), identityOf(item.item),
                                            S_ISDIR(item.item.st_mode), item.folderIdentity};
                }
            }
            items[i].reset();
        }
    }

    // 4. The items inside another item went with it.
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (!inside(i)) continue;
        const auto& outer = results[covering[i]];
        if (!outer) {
            results[i] = fail(outer.error());
        } else {
            results[i] = outer.value() + itemPaths[i].substr(itemPaths[covering[i]].size());
        }
    }
    return results;
}

// ---------------------------------------------------------------------------
// Listing and emptying

std::optional<std::vector<std::string>> listFolder(const std::string& path) {
    TrashSystem& system = TrashSystem::real();
    UniqueFd folder(system.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder.valid()) return std::nullopt;
    return system.listAt(folder.get());
}

namespace {

class Emptier {
  public:
    // `device` and `mount` are those of the trash folder: nothing on another
    // device or mount is entered.
    Emptier(TrashSystem& system, std::chrono::steady_clock::time_point deadline, dev_t device,
            std::uint64_t mount, uid_t uid, EmptyFolderReport& report)
        : system_(system),
          deadline_(deadline),
          device_(device),
          mount_(mount),
          uid_(uid),
          report_(report) {}

    bool expired() {
        if (std::chrono::steady_clock::now() < deadline_) return false;
        report_.timedOut = true;
        return true;
    }

    // Removes the entry `name` of the open folder `parentFd` (shown as
    // `shownPath`) with everything below it, with an explicit stack. Answers
    // whether it is gone; every entry that stays adds one failure.
    bool remove(int parentFd, const std::string& name, const std::string& shownPath) {
        struct stat info {};
        if (system_.fstatAt(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            return failed(shownPath, errno);
        }
        if (!S_ISDIR(info.st_mode)) return unlink(parentFd, name, 0, shownPath);
        if (info.st_dev != device_) return refusedOtherFileSystem(shownPath);

        struct Frame {
            UniqueFd fd;
            std::vector<std::string> entries;
            std::size_t next = 0;
            int parentFd;
            std::string name;
            std::string path;
            bool complete = true;
        };
        std::vector<Frame> stack;
        auto push = [&](int parent, const std::string& entry, const std::string& path) -> bool {
            UniqueFd fd(system_.openAt(parent, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
            if (!fd.valid()) return failed(path, errno);
            struct stat own {};
            if (system_.fstat(fd.get(), &own) != 0) return failed(path, errno);
            if (own.st_dev != device_) return refusedOtherFileSystem(path);
            // A bind mount of a folder of the same file system has the same
            // device: only the mount tells it apart. Its content lies
            // outside the Trash, so it is never entered.
            if (!onTrashMount(fd.get(), path)) return false;
            // A folder the user owns but may not write into is opened up, or
            // its entries could not be removed.
            if (own.st_uid == uid_ && (own.st_mode & S_IRWXU) != S_IRWXU) {
                system_.fchmod(fd.get(), (own.st_mode & 07777) | S_IRWXU);
            }
            auto entries = system_.listAt(fd.get());
            if (!entries) return failed(path, errno);
            stack.push_back(
                Frame{std::move(fd), std::move(*entries), 0, parent, entry, path, true});
            return true;
        };
        if (!push(parentFd, name, shownPath)) return false;
        bool gone = false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.entries.size()) {
                if (expired()) {
                    top.complete = false;
                    // Unwind without removing the folders that still hold entries.
                    for (Frame& frame : stack) frame.complete = false;
                    stack.clear();
                    return false;
                }
                const std::string entry = top.entries[top.next++];
                const std::string entryPath = top.path + "/" + entry;
                struct stat entryInfo {};
                if (system_.fstatAt(top.fd.get(), entry, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) {
                        failed(entryPath, errno);
                        top.complete = false;
                    }
                    continue;
                }
                if (S_ISDIR(entryInfo.st_mode)) {
                    if (entryInfo.st_dev != device_) {
                        refusedOtherFileSystem(entryPath);
                        top.complete = false;
                        continue;
                    }
                    const int fd = top.fd.get();
                    if (!push(fd, entry, entryPath)) stack.back().complete = false;
                    continue;
                }
                if (!unlink(top.fd.get(), entry, 0, entryPath)) top.complete = false;
                continue;
            }
            // Every entry of the folder has been handled: remove the folder.
            const bool complete = top.complete;
            const int parent = top.parentFd;
            const std::string folderName = top.name;
            const std::string folderPath = top.path;
            stack.pop_back();
            bool removed = false;
            if (complete) removed = unlink(parent, folderName, AT_REMOVEDIR, folderPath);
            if (stack.empty()) {
                gone = removed;
            } else if (!removed) {
                stack.back().complete = false;
            }
        }
        return gone;
    }

    // Whether the open folder `fd` (shown as `path`) lies on the trash
    // folder's mount; when it does not, or that cannot be told, the folder
    // is reported and must not be entered.
    bool onTrashMount(int fd, const std::string& path) {
        const std::optional<std::uint64_t> mount = system_.mountId(fd);
        if (!mount) return failed(path, errno);
        if (*mount != mount_) {
            report_.failures.push_back(path + ": it is a mount point and was not entered");
            return false;
        }
        return true;
    }

  private:
    bool unlink(int dirFd, const std::string& name, int flags, const std::string& shownPath) {
        if (system_.unlinkAt(dirFd, name, flags) == 0 || errno == ENOENT) return true;
        return failed(shownPath, errno);
    }
    bool failed(const std::string& path, int error) {
        report_.failures.push_back(path + ": " + errorText(error));
        return false;
    }
    bool refusedOtherFileSystem(const std::string& path) {
        report_.failures.push_back(path + ": it lies on another file system and was not entered");
        return false;
    }

    TrashSystem& system_;
    std::chrono::steady_clock::time_point deadline_;
    dev_t device_;
    std::uint64_t mount_;
    uid_t uid_;
    EmptyFolderReport& report_;
};

}  // namespace

EmptyFolderReport emptyTrashFolder(const std::string& trashFolder,
                                   std::chrono::steady_clock::time_point deadline,
                                   TrashSystem& system) {
    EmptyFolderReport report;
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd trash(system.open(trashFolder, kFolderFlags, 0));
    if (!trash.valid()) {
        if (errno != ENOENT) {
            report.failures.push_back(trashFolder + ": " +
                                      (errno == ELOOP || errno == ENOTDIR
                                           ? std::string("it is not a real folder")
                                           : errorText(errno)));
        }
        return report;
    }
    struct stat info {};
    if (system.fstat(trash.get(), &info) != 0) {
        report.failures.push_back(trashFolder + ": " + errorText(errno));
        return report;
    }
    const uid_t uid = system.userId();
    if (auto reason = unsafeTrashReason(info, uid)) {
        report.failures.push_back(trashFolder + ": " + *reason);
        return report;
    }
    const std::optional<std::uint64_t> mount = system.mountId(trash.get());
    if (!mount) {
        report.failures.push_back(trashFolder + ": " + errorText(errno));
        return report;
    }

    const std::string filesPath = trashFolder + "/files";
    const std::string infoPath = trashFolder + "/info";
    // Each error number is read right after its own call.
    UniqueFd files(system.openAt(trash.get(), "files", kFolderFlags, 0));
    const int filesError = files.valid() ? 0 : errno;
    UniqueFd infoFolder(system.openAt(trash.get(), "info", kFolderFlags, 0));
    const int infoError = infoFolder.valid() ? 0 : errno;
    Emptier emptier(system, deadline, info.st_dev, *mount, uid, report);
    // A files/ or info/ mounted from elsewhere holds nothing of this Trash.
    if (files.valid() && !emptier.onTrashMount(files.get(), filesPath)) files.reset();
    if (infoFolder.valid() && !emptier.onTrashMount(infoFolder.get(), infoPath)) {
        infoFolder.reset();
    }

    // Whether the items of files/ are known: only then can a .trashinfo be
    // told to have lost its item. A missing files/ holds no items.
    bool itemsKnown = filesError == ENOENT;
    if (filesError != 0 && filesError != ENOENT) {
        report.failures.push_back(filesPath + ": " + errorText(filesError));
    }
    if (infoError != 0 && infoError != ENOENT) {
        report.failures.push_back(infoPath + ": " + errorText(infoError));
    }
    if (files.valid()) {
        auto names = system.listAt(files.get());
        if (!names) {
            report.failures.push_back(filesPath + ": " + errorText(errno));
        } else {
            itemsKnown = true;
            for (const std::string& name : *names) {
                if (emptier.expired()) return report;
                if (!emptier.remove(files.get(), name, filesPath + "/" + name)) {
                    if (report.timedOut) return report;
                    continue;  // its .trashinfo stays, so it can still be restored
                }
                ++report.removedItems;
                if (infoFolder.valid()) system.unlinkAt(infoFolder.get(), name + ".trashinfo", 0);
            }
        }
    }

    // .trashinfo files whose item is gone, and anything else left in info/.
    if (infoFolder.valid()) {
        if (auto names = system.listAt(infoFolder.get())) {
            for (const std::string& name : *names) {
                if (emptier.expired()) return report;
                if (name.ends_with(".trashinfo")) {
                    // Keep what restores an item unless the item is surely gone.
                    if (!itemsKnown) continue;
                    if (files.valid()) {
                        struct stat item {};
                        const std::string itemName = name.substr(0, name.size() - 10);
                        if (system.fstatAt(files.get(), itemName, &item, AT_SYMLINK_NOFOLLOW) ==
                                0 ||
                            errno != ENOENT) {
                            continue;
                        }
                    }
                }
                (void)emptier.remove(infoFolder.get(), name, infoPath + "/" + name);
            }
        } else {
            report.failures.push_back(infoPath + ": " + errorText(errno));
        }
    }
    if (system.unlinkAt(trash.get(), "directorysizes", 0) != 0 && errno != ENOENT &&
        errno != EISDIR) {
        report.failures.push_back(trashFolder + "/directorysizes: " + errorText(errno));
    }
    return report;
}

}  // namespace tarnwick::platform
