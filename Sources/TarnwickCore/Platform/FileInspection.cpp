/*
 * Examines entries, reads file beginnings, starts programs and stages files for replacement,
 * reporting failures as error numbers. Inspection and prefix reads both turn a `stat` record into
 * the same facts through one helper; the prefix read takes its record from the open descriptor, so
 * facts and bytes belong to the same file. A staged file goes from `create`, through writes to its
 * `fd()`, to `commit`; its descriptor and temporary path together record what cleanup is still
 * owed.
 */
#include "TarnwickCore/Platform/FileInspection.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "TarnwickCore/Platform/RandomBytes.h"

#include <array>
#include <cstdio>

extern char** environ;

namespace tarnwick::platform {
namespace {

// Joins both fields into one number: 10 s and 500000000 ns give 10.5. A double near present-day
// times steps by roughly 0.24 microseconds, so single nanoseconds are not kept.
double seconds(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// FIFOs, sockets and devices match no branch and keep the default type `other`. The execute flag
// comes from the mode bits alone, not from whether this process may run the file.
EntryFacts factsOf(const struct stat& info) {
    EntryFacts facts;
    if (S_ISREG(info.st_mode)) {
        facts.type = EntryFacts::Type::regular;
    } else if (S_ISDIR(info.st_mode)) {
        facts.type = EntryFacts::Type::directory;
    } else if (S_ISLNK(info.st_mode)) {
        facts.type = EntryFacts::Type::symbolicLink;
    }
    facts.size = static_cast<std::int64_t>(info.st_size);
    facts.isExecutable = S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    facts.modified = seconds(info.st_mtim);
    facts.statusChanged = seconds(info.st_ctim);
    return facts;
}

// Closes its descriptor on every return path of the reader. Copying is deleted because two owners
// would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Six random bytes as twelve hex digits.
std::string randomSuffix() {
    std::array<std::uint8_t, 6> bytes{};
    fillRandom(bytes);
    char text[13] = {};
    // Each byte writes two digits and a terminator that the next byte overwrites; the sixth starts
    // at offset 10 and ends at index 12, the last of the 13.
    for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

}  // namespace

Result<EntryFacts, int> inspectEntry(const std::string& path, bool followLinks) {
    struct stat info {};
    const int status = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (status != 0) return fail(errno);
    return factsOf(info);
}

Result<FilePrefix, int> readRegularFilePrefix(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return fail(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(errno);
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    FilePrefix prefix;
    prefix.facts = factsOf(info);
    prefix.bytes.resize(maxBytes);
    std::size_t filled = 0;
    // A read may return fewer bytes than asked, so this continues until the limit or the end of
    // the file.
    while (filled < maxBytes) {
        ssize_t count = ::read(file.get(), prefix.bytes.data() + filled, maxBytes - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(errno);
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    prefix.bytes.resize(filled);
    // A full buffer alone can't tell an exact fit from a longer file. With a limit of 4, a 4-byte
    // file gives 0 here and a 10-byte file gives 1, which sets `truncated`.
    if (filled == maxBytes) {
        char probe = 0;
        ssize_t more = ::read(file.get(), &probe, 1);
        prefix.truncated = more > 0;
    }
    return prefix;
}

int spawnDetached(const std::string& program, const std::string& workingDirectory) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
    if (int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // The posix_spawn family returns its error number instead of setting errno, so the steps chain
    // through `error` and both objects are destroyed whatever the outcome.
    int error = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (error == 0) {
        // The argument array needs mutable characters, hence a copy of the name.
        std::string name = program;
        char* arguments[] = {name.data(), nullptr};
        error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return error;
    // The program outlives the call; a waiting thread reaps it when it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

Result<StagedFile, int> StagedFile::create(const std::string& destination, mode_t mode) {
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : destination.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // For "/a/b.txt" this gives "/a/.b.txt.", twelve digits, then ".partial". Sharing the
        // destination's folder lets `commit` use a rename, which can't cross file systems. A name
        // already taken leads to another suffix, up to 16 tries.
        std::string temporary = folder + "." + name + "." + randomSuffix() + ".partial";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return StagedFile(fd, std::move(temporary), destination);
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

StagedFile::StagedFile(int fd, std::string temporaryPath, std::string destination)
    : fd_(fd), temporaryPath_(std::move(temporaryPath)), destination_(std::move(destination)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(other.fd_), temporaryPath_(std::move(other.temporaryPath_)),
      destination_(std::move(other.destination_)) {
    // Emptying the source makes its destructor do nothing, so only the new owner closes and
    // unlinks.
    other.fd_ = -1;
    other.temporaryPath_.clear();
}

StagedFile::~StagedFile() { discard(); }

// Resets each member after releasing it, so a repeated call has no effect.
void StagedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

int StagedFile::commit() {
    // A second `commit`, or one on a moved-from object, stops here.
    if (fd_ < 0) return EBADF;
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    const int fd = fd_;
    // Cleared before closing so that `discard` on the failure path cannot close the number again.
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporaryPath_.c_str(), destination_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        return error;
    }
    // The temporary name no longer exists after the rename; clearing it keeps the destructor from
    // unlinking anything.
    temporaryPath_.clear();
    return 0;
}

}  // namespace tarnwick::platform
