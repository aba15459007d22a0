// TrashFolders: the freedesktop.org trash folders on Linux (the shared trash
// layout of Linux desktops, version 1.0): where they are, moving one item into
// one, listing and emptying them.
//
// Where the Trash is: the home trash `$XDG_DATA_HOME/Trash` (default
// `~/.local/share/Trash`) for items on the file system of the data folder; for
// items on any other file system, the trash of that file system's top folder
// (`$topdir`): `$topdir/.Trash/$uid` when `$topdir/.Trash` is a real folder
// (not a link) with the sticky bit, otherwise `$topdir/.Trash-$uid`. A trash
// folder is used only when it is a real folder owned by the user; each holds
// `files/` (the items) and `info/` (one `.trashinfo` per item).
//
// A move never copies and never overwrites: the item's `.trashinfo` is
// created first with O_EXCL (that reserves its name) and made durable, then
// the item is renamed into `files/` with renameat2(RENAME_NOREPLACE); when
// that fails the `.trashinfo` is removed again and the item stays where it
// was. A request of many items writes its `.trashinfo` files a chunk at a
// time, makes them durable with one syncfs per trash file system, then
// renames the chunk's items.
//
// Emptying deletes only entries inside `files/` and `info/` and the
// `directorysizes` cache, works relative to open folder descriptors, never
// follows a symbolic link and never descends into another mount: a folder on
// another device, or a mount point of the same file system (a bind mount of a
// folder outside the Trash), is left as it is and reported.
//
// Every system call goes through `TrashSystem`, so tests can inject failures.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// The system calls of the trash code. Each member behaves as the system call
// of the same name: -1 (or an absent value) with `errno` set on failure. The
// real one (`real()`) is stateless and thread-safe; a test subclass overrides
// members to fail or to report other devices, and must set `errno` when it
// fails.
class TrashSystem {
  public:
    virtual ~TrashSystem() = default;

    virtual int open(const std::string& path, int flags, mode_t mode);
    virtual int openAt(int dirFd, const std::string& name, int flags, mode_t mode);
    // stat(2) (follows links) and lstat(2).
    virtual int stat(const std::string& path, struct stat* out);
    virtual int lstat(const std::string& path, struct stat* out);
    virtual int fstat(int fd, struct stat* out);
    virtual int fstatAt(int dirFd, const std::string& name, struct stat* out, int flags);
    virtual int mkdir(const std::string& path, mode_t mode);
    virtual int mkdirAt(int dirFd, const std::string& name, mode_t mode);
    virtual int fchmod(int fd, mode_t mode);
    virtual ssize_t read(int fd, void* data, std::size_t size);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    // syncfs(2): every change of the file system that holds `fd` reaches the disk.
    virtual int syncfs(int fd);
    virtual int renameAt2(int oldDirFd, const std::string& oldName, int newDirFd,
                          const std::string& newName, unsigned flags);
    virtual int unlinkAt(int dirFd, const std::string& name, int flags);
    // The names in an open folder ("." and ".." left out), in directory
    // order; absent with errno set when it cannot be read. The descriptor
    // stays open and owned by the caller.
    virtual std::optional<std::vector<std::string>> listAt(int dirFd);
    // realpath(3); absent with errno set on failure.
    virtual std::optional<std::string> realPath(const std::string& path);
    // The id of the mount that holds the open file `fd`: statx's mount id
    // (STATX_MNT_ID); on a kernel without it, the id of the line of
    // /proc/self/mountinfo whose mount point is the nearest one above the
    // descriptor's path (the latest such line for stacked mounts). Two
    // items are on the same mount exactly when their ids are equal. Absent
    // with errno set when neither source answers.
    virtual std::optional<std::uint64_t> mountId(int fd);
    // The real user id of the process.
    virtual uid_t userId();
    // The current time, for the deletion date.
    virtual std::time_t now();

    // The real system calls.
    static TrashSystem& real();
};

// The id of the mount that holds the open file `fd` by the mount table (the
// fallback of `TrashSystem::mountId` on kernels whose statx gives no mount
// id): the id of the line of /proc/self/mountinfo whose mount point is the
// nearest one above the descriptor's path, the latest line winning among
// equal mount points. Absent with errno set when the path or the table
// cannot be read. Any thread.
[[nodiscard]] std::optional<std::uint64_t> mountIdFromMountTable(int fd);

// The home trash folder: `$XDG_DATA_HOME/Trash` when that variable holds an
// absolute path, else `home` + "/.local/share/Trash". Reads the environment;
// any thread.
[[nodiscard]] std::string homeTrashFolder(const std::string& home);

// The trash folders of the user `uid` on the file systems whose top folders
// are `topFolders`, in that order, each top folder once ("/" left out, since
// the root file system's items go to the home trash or are refused): for each,
// `$topdir/.Trash/$uid` when `$topdir/.Trash` is a sticky real folder and
// `$uid` in it a real folder owned by `uid`, then `$topdir/.Trash-$uid` when
// it is a real folder owned by `uid`. Only folders that exist appear; nothing
// is created. Any thread.
[[nodiscard]] std::vector<std::string> volumeTrashFolders(
    const std::vector<std::string>& topFolders, uid_t uid,
    TrashSystem& system = TrashSystem::real());

// `volumeTrashFolders` with "/" kept: the root file system's own trash
// folders (`/.Trash/$uid`, `/.Trash-$uid`) hold items another program put
// there, and nothing in them is offered for the Trash again. Any thread.
[[nodiscard]] std::vector<std::string> everyVolumeTrashFolder(
    const std::vector<std::string>& topFolders, uid_t uid,
    TrashSystem& system = TrashSystem::real());

// Moves the item at `path` (raw bytes, absolute; a trailing "/" is ignored)
// into the right trash folder (see the banner), with `homeTrash` as the home
// trash. Answers the path at which the item now lies inside `files/`, or the
// reason it was not moved (it then stays where it was and no `.trashinfo` is
// left behind). The text of a reason is meant for people. Any thread; two
// moves at once are safe (names are reserved with O_EXCL).
[[nodiscard]] Result<std::string, std::string> moveToTrash(
    const std::string& path, const std::string& homeTrash,
    TrashSystem& system = TrashSystem::real());

// One copy of a content as a search recorded it.
struct TrashCopy {
    std::string path;       // raw bytes, absolute
    FileIdentity identity;  // as recorded
};

// What must still hold right before an item that is one copy of a content is
// renamed into the Trash: the item, examined on the folder descriptor the
// rename uses (fstatat without following a link), is still the file recorded
// for it (`item`: device, inode, size, times, a regular file); and at least
// one other copy in `copies` that does not move in the same request (neither
// it nor a folder above it is an item of the request, paths compared as the
// move acts on them) is still the file recorded for it (lstat) and is not the
// item itself. `copies` is shared by the copies of a group and may hold the
// item's own entry, which never counts.
struct TrashGuard {
    FileIdentity item;
    std::shared_ptr<const std::vector<TrashCopy>> copies;
};

// One item of a Trash request: its path and, for a copy of a content, its
// guard.
struct TrashRequest {
    std::string path;
    std::optional<TrashGuard> guard;
};

// The reasons a guarded item stays where it is.
inline constexpr std::string_view kKeptLastCopy = "kept, it is the last copy of this content";
inline constexpr std::string_view kKeptChanged = "kept, it changed since the search";
// The answer of an item a stopped request never reached.
inline constexpr std::string_view kNotTried = "not moved, the request was stopped";

// What a move found of an item right before it moved it: the item's own
// identity (lstat: device, inode, size, times) and its folder's. A scanned
// tree keeps no identities, but it finds the item's folder by its identity,
// whatever form of the path named it, and the item by its name there; and a
// tree read after the move knows from the size and the time whether the
// node at that place is the item that moved or something new.
struct MovedItem {
    std::string path;        // as the move acted on it: its folder resolved, its last name as written
    FileIdentity item;       // the item itself, a final link not followed
    bool isDirectory = false;
    FileIdentity folder;     // the folder that held it (links resolved)

    bool operator==(const MovedItem&) const = default;
};

// Moves the items of `request` as the single-item form does, and answers one
// result per item in order. In chunks of `kTrashRecordsPerSync` items
// (TrashRecords.h), every item's `.trashinfo` is written first and made
// durable with one syncfs per trash file system (a request of one item syncs
// its file alone), then the items are renamed in order; a failed syncfs fails
// the chunk's items of that trash, and an item that fails or is refused loses
// its `.trashinfo` again. An item that lies inside another item of the
// request is not moved on its own: it moves with that item and answers its
// path inside that item's new place, or that item's failure. A guarded item whose guard
// does not hold at its rename stays, with `kKeptChanged` when the item is no
// longer the recorded file, else `kKeptLastCopy`; its `.trashinfo` is removed
// again. Any thread.
//
// `proceed`, when given, is asked before each chunk after the first with the
// number of items handled so far (covered items not counted); false stops
// the request there: every item not reached answers `kNotTried`, and nothing
// of it is written.
//
// `found`, when given, is set to one entry per item of `request`: what the
// move found of an item it moved on its own (absent for the others: those
// that failed, and those that moved inside another item).
[[nodiscard]] std::vector<Result<std::string, std::string>> moveToTrash(
    const std::vector<TrashRequest>& request, const std::string& homeTrash,
    TrashSystem& system = TrashSystem::real(), const std::function<bool(std::size_t handled)>& proceed = {},
    std::vector<std::optional<MovedItem>>* found = nullptr);

// The path of the item that `moveToTrash(path)` acts on: the folder part of
// `path` with every symbolic link resolved by `realPath` (empty: realpath(3)),
// joined with the last name as written, so a link itself is the link and
// never its target (a trailing "/" is ignored). Absent, with errno set, when
// `path` names nothing that can be moved ("/", an empty path, a last name
// "." or "..", a NUL byte) or its folder cannot be resolved. Graders of a
// Trash request grade this path, and hand it to the move. Any thread.
[[nodiscard]] std::optional<std::string> trashItemPath(
    const std::string& path,
    const std::function<std::optional<std::string>(const std::string&)>& realPath = {});

// The percent-encoded form of a path for a `.trashinfo` `Path=` line: bytes
// other than ASCII letters, digits, "-", "_", ".", "~" and "/" become "%XX"
// (upper-case hex), so control characters, newlines, "%" and non-UTF-8
// bytes survive. Pure.
[[nodiscard]] std::string percentEncodePath(std::string_view path);

// The names in the folder at `path` ("." and ".." left out); absent when it
// cannot be listed. A symbolic link at `path` is not followed. Any thread.
[[nodiscard]] std::optional<std::vector<std::string>> listFolder(const std::string& path);

// What emptying one trash folder did.
struct EmptyFolderReport {
    std::size_t removedItems = 0;       // entries of files/ removed
    bool timedOut = false;              // the deadline passed; the rest stays
    std::vector<std::string> failures;  // one text per item that stayed: path + ": " + reason
};

// Empties the trash folder `trashFolder`: every entry of `files/` (folders
// with their content) and its `.trashinfo`, then the `.trashinfo` files left
// without an item and the `directorysizes` cache. A missing trash folder is
// empty, and a missing `info/` is no failure; a `files/` or `info/` that
// cannot be opened or listed is one. A `.trashinfo` is removed only when its
// item is known to be gone, so every item that stays can still be restored.
// A trash folder that is a link, not a folder or not owned by the
// user is not touched (one failure). A folder inside that lies on another
// file system or is a mount point is not entered, and is not removed (one
// failure each, "<path>: it lies on another file system and was not entered"
// or "<path>: it is a mount point and was not entered"); a `files/` or
// `info/` that is a mount point is not emptied (one failure). Stops before the next removal once `deadline`
// has passed. Blocks the calling thread; any thread.
[[nodiscard]] EmptyFolderReport emptyTrashFolder(const std::string& trashFolder,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 TrashSystem& system = TrashSystem::real());

}  // namespace tarnwick::platform
