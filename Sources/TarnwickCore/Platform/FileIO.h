// FileIO: the file-system calls behind the engine's stores and the
// command-line program's output.
//
// Provides folder creation with a chosen mode, atomic whole-file replacement
// (temporary file in the same folder, fsync, rename), the same through a
// symbolic link to the file it leads to, a bounded read of the
// regular files of one folder that never opens anything else (no FIFO, no
// device, no symbolic link), removal of one file, complete writes to a file
// descriptor.
//
// Errors are reported as the system's error number (errno); the callers turn
// them into their own messages (`errorText`, SystemError.h). Every function may
// be called from any thread; none keeps state between calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// Creates the folder `path` and every missing folder above it, each with
// `mode` (less the process umask). Folders that exist already are kept as they
// are, modes included; an existing entry that is not a folder (after following
// symbolic links) fails with ENOTDIR. Answers 0 on success, else the errno of
// the failing step. `path` must be absolute and non-empty (EINVAL otherwise).
[[nodiscard]] int makeDirectories(const std::string& path, mode_t mode);

// Replaces the file `name` in the folder `directory` with `bytes`, atomically:
// the bytes go to a new temporary file in the same folder (a hidden name that
// does not end in the final name's extension, created exclusively with `mode`
// and without following links), which is flushed to disk with fsync and then
// renamed over `name`; the folder is synced afterwards. A reader sees either
// the earlier file or the complete new one. On failure the temporary file is
// removed and an earlier file of that name is left untouched. Answers 0 or the
// errno of the failing step. `name` must be a plain name (no "/", not "." or
// "..").
//
// Before writing, temporary files that earlier writes left in the folder when
// they were interrupted are removed: regular files named like ours (".",
// a name, ".tmp-", 12 lower-case hex digits) last modified at least
// `kStaleTemporaryAge` ago. Nothing else in the folder is touched.
[[nodiscard]] int writeFileAtomically(const std::string& directory, const std::string& name,
                                      std::string_view bytes, mode_t mode);

// Writes `bytes` to the file `name` in `directory` as `writeFileAtomically`
// does, for a file of the user's, in a folder the user or other programs may
// share. When `name` is a symbolic link, the file it leads to is replaced
// and the link stays (a settings file that a dotfile manager links into the
// user's own folder keeps reaching it): a chain of links is followed to its
// end, each relative target read from the folder of the link that holds it,
// as the kernel reads it, and the temporary file goes into the final
// target's folder and is renamed over the target's name. A file that is
// replaced, at the end of links or not, keeps its own permission bits; a
// new file gets `mode` less the umask.
//
// Only the stale temporaries of the name being written (".", that name,
// ".tmp-", 12 lower-case hex digits) are swept: other files of that shape
// are left alone.
//
// Nothing is replaced, and the errno is answered, when the links lead
// nowhere (ENOENT for a dangling link), to anything but a regular file
// (EISDIR for a folder, EINVAL for anything else), round in a loop or
// through more than 40 links (ELOOP), when the file or its folder cannot be
// written (EACCES; EROFS for a read-only store), or when the mode of either
// lets no one write it (EACCES, root included: the user made it read-only):
// the caller reports the failure as any failed write. Same `name` rule as
// `writeFileAtomically`. Any thread.
[[nodiscard]] int writeFileAtomicallyThroughLinks(const std::string& directory, const std::string& name,
                                                  std::string_view bytes, mode_t mode);

// How old a temporary file of `writeFileAtomically` must be to count as left
// behind by an interrupted write.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// One file read by `readRegularFiles`.
struct NamedFile {
    std::string name;      // the entry's name in the folder (raw bytes)
    std::string contents;  // the whole file
    Date modifiedAt{};     // its last modification, to the nanosecond
};

// A regular file of a folder, open for reading from its start.
struct OpenRegularFile {
    std::string name;        // the entry's name in the folder (raw bytes)
    int fd = -1;             // open read-only; owned by the call, closed after the visit
    std::uint64_t size = 0;  // its size when opened (it may still grow)
    Date modifiedAt{};       // its last modification, to the nanosecond
};

// Visits every entry directly in `directory` whose name `accept` answers true
// for: each regular file is opened (non-blocking, never following a link,
// checked again after opening, as `readRegularFiles` does) and handed to
// `visitOpen`, which reads what it needs through `readSome`; every other
// accepted entry (a link, FIFO, socket, device or folder, or a file that
// cannot be examined or opened) is handed to `visitSkipped` by name without
// being opened. The order is the folder's own. Fails, with the errno, only
// when the folder itself cannot be opened or listed.
[[nodiscard]] Result<std::monostate, int> forEachOpenRegularFile(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    const std::function<void(const OpenRegularFile& file)>& visitOpen,
    const std::function<void(std::string_view name)>& visitSkipped);

// Reads up to `size` bytes from `fd` into `data`, repeating after interrupted
// calls. Answers the count read (0 at the end of the file), or -1 with errno
// set on a failure.
[[nodiscard]] std::ptrdiff_t readSome(int fd, char* data, std::size_t size);

// Reads the files that `readRegularFiles` would answer, under the same rules,
// but hands each to `visit` as soon as it is read instead of keeping them
// all, so that only one file's bytes are held at a time (a visitor keeps a
// file by moving from it; what it leaves in place is reused for the next
// file). Fails, with the
// errno, only when the folder itself cannot be opened or listed (files
// visited before a listing error have been visited).
[[nodiscard]] Result<std::monostate, int> forEachRegularFile(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    std::size_t maxBytes, const std::function<void(NamedFile&& file)>& visit);

// Reads every entry directly in `directory` (no recursion; hidden names
// included, "." and ".." left out) whose name `accept` answers true for, and
// that is a regular file of at most `maxBytes` bytes. Everything else is
// skipped without a report: symbolic links (never followed), FIFOs, sockets,
// devices, folders, files larger than `maxBytes` and files that cannot be
// opened or read. Files are opened non-blocking and without following links,
// and checked again after opening, so an entry swapped for a FIFO or a link in
// the meantime cannot block or redirect the read. The order is the folder's
// own listing order. Fails, with the errno, only when the folder itself cannot
// be opened or listed.
[[nodiscard]] Result<std::vector<NamedFile>, int> readRegularFiles(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    std::size_t maxBytes);

// Removes the entry `name` (not a folder) from `directory`. Answers 0 when it
// was removed, ENOENT when there was none, else the errno of the failure.
[[nodiscard]] int removeFile(const std::string& directory, const std::string& name);

// Writes all of `bytes` to the descriptor `fd`, repeating after partial writes
// and interrupted calls, and waiting for room when the descriptor is in
// non-blocking mode. Answers 0 when every byte was written, else the errno
// (EPIPE for a reader that went away, when SIGPIPE is ignored).
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

// Sets SIGPIPE to be ignored for the process, so that writing to a closed pipe
// fails with EPIPE instead of ending the process. Call it once, early in
// `main`, before other threads start.
void ignoreBrokenPipeSignal();

// Whether anything exists at `path`, a dangling symbolic link included (the
// final link is not followed). Any thread.
[[nodiscard]] bool pathExists(const std::string& path);

// Whether `path` names something once every symbolic link on it is followed
// (stat(2) succeeds): a dangling link answers false. Any thread.
[[nodiscard]] bool pathResolves(const std::string& path);

// The process's current working folder, or absent when it cannot be told
// (removed, or too long). Any thread.
[[nodiscard]] std::optional<std::string> currentDirectory();

}  // namespace tarnwick::platform
