#include "TarnwickCore/Platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "TarnwickCore/Platform/RandomBytes.h"
#include "TarnwickCore/Platform/UniqueFd.h"

namespace tarnwick::platform {

namespace {

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int openDirectory(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kTemporaryRandomDigits = 12;

// A hidden temporary name for `name`: "." + name + ".tmp-" + 12 random hex
// digits. It never ends in the final name's extension, so readers that pick
// files by extension never see a half-written file.
std::string temporaryName(const std::string& name) {
    std::array<std::uint8_t, kTemporaryRandomDigits / 2> random{};
    fillRandom(random);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result = "." + name + std::string(kTemporaryMarker);
    for (std::uint8_t byte : random) {
        result.push_back(kHex[byte >> 4]);
        result.push_back(kHex[byte & 0xF]);
    }
    return result;
}

// Whether `name` has the form `temporaryName` gives: ".", a name, ".tmp-" and
// 12 lower-case hex digits.
bool isTemporaryName(std::string_view name) {
    constexpr std::size_t kTail = kTemporaryMarker.size() + kTemporaryRandomDigits;
    if (name.size() < 2 + kTail || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - kTail);
    if (!tail.starts_with(kTemporaryMarker)) return false;
    for (char c : tail.substr(kTemporaryMarker.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Removes the temporary files of earlier writes to the folder `folderFd` that
// were interrupted (the process killed, the disk full) and so never renamed
// or removed. Only regular files of our own naming that have not been written
// to for `kStaleTemporaryAge` are taken: a write in progress in another
// process touches its file far more recently. With `onlyFor`, only the
// temporaries of that name (`temporaryName(onlyFor)` with any digits): a
// folder shared with the user or other programs may hold files of theirs
// that merely look like ours. Failures are ignored; the next write tries
// again.
void removeStaleTemporaryFiles(int folderFd, const std::string* onlyFor) {
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    const std::string ownPrefix = onlyFor ? "." + *onlyFor + std::string(kTemporaryMarker) : std::string();
    const std::size_t ownSize = ownPrefix.size() + kTemporaryRandomDigits;
    std::vector<std::string> stale;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!isTemporaryName(name)) continue;
        if (onlyFor && (name.size() != ownSize || !name.starts_with(ownPrefix))) continue;
        struct stat status {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        if (now - status.st_mtime >= kStaleTemporaryAge.count()) stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) (void)::unlinkat(folderFd, name.c_str(), 0);
}

// 0 when this process may replace what `name` names in `folderFd` ("." for
// the folder itself, whose mode `status` gives), else EACCES or EROFS. The
// kernel's answer decides, with one addition: an entry whose mode lets no one
// write it was made read-only on purpose, and is left alone by root too
// (whose writes the kernel would allow).
int mayReplace(int folderFd, const char* name, const struct stat& status) {
    if ((status.st_mode & 0222) == 0) return EACCES;
    if (::faccessat(folderFd, name, W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

int fsyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

int makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return EINVAL;
    // Walk the components from the top; each prefix is created when missing.
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t next = path.find('/', position + 1);
        if (next == std::string::npos) next = path.size();
        const std::string prefix = path.substr(0, next);
        position = next;
        if (prefix.size() <= 1 || prefix.back() == '/') continue;  // "/" or an inner "//"
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        const int error = errno;
        if (error != EEXIST) return error;
        struct stat status {};
        if (::stat(prefix.c_str(), &status) != 0) return errno;
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    }
    return 0;
}

namespace {

// Writes `bytes` over `name` in the open folder `folder` as
// `writeFileAtomically` describes. With `exactMode` the new file gets `mode`
// as it is, whatever the umask (the mode of a file it replaces), else `mode`
// less the umask. `sweepOnlyOwn` limits the sweep of stale temporaries to
// those of `name`.
int writeInFolder(const UniqueFd& folder, const std::string& name, std::string_view bytes, mode_t mode,
                  bool exactMode, bool sweepOnlyOwn) {
    removeStaleTemporaryFiles(folder.get(), sweepOnlyOwn ? &name : nullptr);

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 16 && file.get() < 0; ++attempt) {
        temporary = temporaryName(name);
        const int fd = ::openat(folder.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.reset(fd);
        } else if (errno != EEXIST && errno != EINTR) {
            return errno;
        }
    }
    if (file.get() < 0) return EEXIST;

    int error = 0;
    if (exactMode && ::fchmod(file.get(), mode) != 0) error = errno;
    if (error == 0) error = writeAll(file.get(), bytes);
    if (error == 0) error = fsyncRetrying(file.get());
    if (error == 0) error = file.close();
    if (error == 0 && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
        error = errno;
    if (error != 0) {
        file.close();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return error;
    }
    // Make the rename itself durable. Some file systems refuse fsync on a
    // folder (EINVAL); the file is in place all the same, so that is no failure.
    (void)fsyncRetrying(folder.get());
    return 0;
}

// The target `name` (a symbolic link in `folder`) holds, or the errno of
// reading it.
Result<std::string, int> linkTarget(const UniqueFd& folder, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
        if (length < 0) return fail(int{errno});
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        if (target.size() >= (1u << 16)) return fail(int{ENAMETOOLONG});
        target.resize(target.size() * 2);
    }
}

// 0 when this process may make and rename files in `folder`, else the
// errno (`mayReplace` of the folder itself).
int mayReplaceIn(const UniqueFd& folder) {
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) return errno;
    return mayReplace(folder.get(), ".", status);
}

// As many links as the kernel follows on one path before it answers ELOOP.
constexpr int kMaximumLinks = 40;

}  // namespace

int writeFileAtomically(const std::string& directory, const std::string& name,
                        std::string_view bytes, mode_t mode) {
    if (!isPlainName(name)) return EINVAL;
    UniqueFd folder(openDirectory(directory));
    if (folder.get() < 0) return errno;
    return writeInFolder(folder, name, bytes, mode, false, false);
}

int writeFileAtomicallyThroughLinks(const std::string& directory, const std::string& name,
                                    std::string_view bytes, mode_t mode) {
    if (!isPlainName(name)) return EINVAL;
    UniqueFd folder(openDirectory(directory));
    if (folder.get() < 0) return errno;
    // Follow the links one by one, each target read relative to the folder
    // of the link that holds it (as the kernel reads it), keeping the folder
    // open, so that the rename lands in the folder where the file is.
    std::string current = name;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::fstatat(folder.get(), current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            // No file yet: a new one. A dangling link is never replaced.
            if (error != ENOENT || links != 0) return error;
            if (const int refused = mayReplaceIn(folder)) return refused;
            return writeInFolder(folder, current, bytes, mode, false, true);
        }
        if (S_ISREG(status.st_mode)) {
            // The user's file, made read-only or in a folder made so, is
            // theirs to keep; one that is replaced keeps its mode.
            if (const int refused = mayReplaceIn(folder)) return refused;
            if (const int refused = mayReplace(folder.get(), current.c_str(), status)) return refused;
            return writeInFolder(folder, current, bytes, status.st_mode & 07777, true, true);
        }
        if (links == 0 && !S_ISLNK(status.st_mode)) return writeInFolder(folder, current, bytes, mode, false, true);
        if (!S_ISLNK(status.st_mode)) return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        if (links == kMaximumLinks) return ELOOP;

        auto target = linkTarget(folder, current);
        if (!target) return target.error();
        if (target->empty()) return ENOENT;
        const std::size_t slash = target->rfind('/');
        if (slash != std::string::npos) {
            const std::string folderPart = slash == 0 ? "/" : target->substr(0, slash);
            // An absolute part is opened as it is; a relative one from the
            // link's own folder.
            int next;
            do {
                next = ::openat(folder.get(), folderPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            } while (next < 0 && errno == EINTR);
            if (next < 0) return errno;
            folder.reset(next);
            current = target->substr(slash + 1);
        } else {
            current = *target;
        }
        // A target that ends in "/", "." or ".." names a folder, never a file.
        if (current.empty() || current == "." || current == "..") return EISDIR;
    }
}

Result<std::vector<NamedFile>, int> readRegularFiles(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    std::size_t maxBytes) {
    std::vector<NamedFile> files;
    auto listed = forEachRegularFile(directory, accept, maxBytes,
                                     [&](NamedFile&& file) { files.push_back(std::move(file)); });
    if (!listed) return fail(listed.error());
    return files;
}

Result<std::monostate, int> forEachOpenRegularFile(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    const std::function<void(const OpenRegularFile& file)>& visitOpen,
    const std::function<void(std::string_view name)>& visitSkipped) {
    const int folderFd = openDirectory(directory);
    if (folderFd < 0) return fail(errno);
    // fdopendir takes the descriptor over; closedir releases it.
    DIR* listing = ::fdopendir(folderFd);
    if (!listing) {
        const int error = errno;
        ::close(folderFd);
        return fail(error);
    }
    int listError = 0;
    OpenRegularFile file;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            listError = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !accept(name)) continue;
        const std::string nameText(name);

        // Look before opening, so that a device node is never opened at all.
        struct stat status {};
        if (::fstatat(folderFd, nameText.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            visitSkipped(name);
            continue;
        }

        int fd;
        do {
            fd = ::openat(folderFd, nameText.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            visitSkipped(name);
            continue;
        }
        UniqueFd opened(fd);
        // The entry may have been replaced between the look and the open.
        if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            visitSkipped(name);
            continue;
        }
        file.name = nameText;
        file.fd = opened.get();
        file.size = static_cast<std::uint64_t>(status.st_size);
        file.modifiedAt =
            Date(std::chrono::seconds(status.st_mtim.tv_sec)) +
            std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        visitOpen(file);
    }
    ::closedir(listing);
    if (listError != 0) return fail(listError);
    return std::monostate{};
}

std::ptrdiff_t readSome(int fd, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

Result<std::monostate, int> forEachRegularFile(
    const std::string& directory, const std::function<bool(std::string_view name)>& accept,
    std::size_t maxBytes, const std::function<void(NamedFile&& file)>& visit) {
    // Handed to `visit` for each file. A visitor that leaves the contents in
    // place lends their buffer to the next file, so that reading a folder of
    // large files neither allocates nor clears a fresh buffer for each.
    NamedFile file;
    return forEachOpenRegularFile(
        directory, accept,
        [&](const OpenRegularFile& opened) {
            if (opened.size > maxBytes) return;
            // Read to the end rather than trusting the size: the file may have
            // grown since, and the cap must hold for what is actually read.
            // The bytes go straight into the answer (one byte beyond the
            // stated size shows growth without a second read); a copy through
            // a bounce buffer cost as much as the parsing of large snapshot
            // files.
            std::string& contents = file.contents;
            const std::size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
            contents.resize(std::min(static_cast<std::size_t>(opened.size) + 1, limit));
            std::size_t filled = 0;
            bool failed = false;
            for (;;) {
                if (filled == contents.size()) {
                    if (filled > maxBytes) {
                        failed = true;
                        break;
                    }
                    contents.resize(std::min(limit, std::max<std::size_t>(filled * 2, 16384)));
                }
                const std::ptrdiff_t got =
                    readSome(opened.fd, contents.data() + filled, contents.size() - filled);
                if (got > 0) {
                    filled += static_cast<std::size_t>(got);
                } else if (got == 0) {
                    break;
                } else {
                    failed = true;
                    break;
                }
            }
            if (!failed && filled > maxBytes) failed = true;
            contents.resize(filled);
            if (failed) return;
            file.name = opened.name;
            file.modifiedAt = opened.modifiedAt;
            visit(std::move(file));
        },
        [](std::string_view) {});
}

int removeFile(const std::string& directory, const std::string& name) {
    if (!isPlainName(name)) return EINVAL;
    UniqueFd folder(openDirectory(directory));
    if (folder.get() < 0) return errno;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return errno;
    return 0;
}

int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor inherited in non-blocking mode (a parent's pipe):
            // wait until the reader has made room instead of giving up.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
        } else {
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

void ignoreBrokenPipeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &status) == 0;
}

bool pathResolves(const std::string& path) {
    struct stat status {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
}

std::optional<std::string> currentDirectory() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tarnwick::platform
