// FileInspection: the calls behind the application's file preview, terminal
// launch and exports: what an entry is (without following a final link), a
// bounded read of a regular file that can never block on a FIFO or a device, a
// detached program start in a folder named by raw bytes, and a file written
// beside its final name and moved over it only when complete.
//
// Paths are raw bytes. Errors are the system's error numbers (errno). Every
// function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// What `lstat` says of an entry.
struct EntryFacts {
    enum class Type { regular, directory, symbolicLink, other } type = Type::other;
    std::int64_t size = 0;
    bool isExecutable = false;                 // any execute bit on a regular file
    std::optional<double> modified;            // seconds since 1970 (UTC)
    std::optional<double> statusChanged;       // seconds since 1970 (UTC)
};

// The facts of the entry at `path` (a final symbolic link followed only when
// `followLinks`); the errno when it cannot be examined.
[[nodiscard]] Result<EntryFacts, int> inspectEntry(const std::string& path, bool followLinks = false);

// The first bytes of a regular file.
struct FilePrefix {
    std::string bytes;       // at most the asked number of bytes
    EntryFacts facts;        // of the opened file
    bool truncated = false;  // the file holds more than `bytes`
};

// Reads up to `maxBytes` from the file at `path`, which is opened
// non-blocking and without following a final link, and read only when
// `fstat` of that descriptor says regular: a FIFO, a device, a folder or a
// link answers EINVAL (ELOOP for a link) at once and is never read.
[[nodiscard]] Result<FilePrefix, int> readRegularFilePrefix(const std::string& path,
                                                            std::size_t maxBytes);

// Starts `program` (looked up in PATH when it has no "/") without arguments
// and without a shell, in a new session, with `workingDirectory` as its
// working folder; the child is reaped in the background. Answers 0 once the
// program started, else the errno.
[[nodiscard]] int spawnDetached(const std::string& program, const std::string& workingDirectory);

// A new file written beside `destination` (a hidden temporary name in the same
// folder, created exclusively without following links) and renamed over it
// only by `commit`. Destroying it uncommitted removes the temporary file, so
// the destination keeps whatever it held. One owner; any thread.
class StagedFile {
  public:
    // Creates the temporary file; the errno when that fails.
    [[nodiscard]] static Result<StagedFile, int> create(const std::string& destination,
                                                        mode_t mode = 0644);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    // The descriptor to write to (valid until `commit` or destruction).
    int fd() const { return fd_; }
    // Flushes the file to disk, closes it and renames it over the destination.
    // Answers 0, or the errno of the failing step (the temporary file is then
    // removed).
    [[nodiscard]] int commit();

  private:
    StagedFile(int fd, std::string temporaryPath, std::string destination);
    void discard();

    int fd_ = -1;
    std::string temporaryPath_;
    std::string destination_;
};

}  // namespace tarnwick::platform
