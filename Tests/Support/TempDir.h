// TempDir: a fresh temporary folder for one test, removed with everything in it
// when the object goes away, plus small builders for awkward fixtures.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's absolute, canonical path (symbolic links resolved).
    const std::string& path() const { return path_; }
    // `path()` joined with a relative path.
    std::string operator/(const std::string& relative) const;

    // Builders; parent folders are created as needed. Each aborts the test
    // process on failure, since a broken fixture makes every assertion moot.
    void mkdir(const std::string& relative, unsigned mode = 0755) const;
    void write(const std::string& relative, const std::string& content) const;
    void writeSize(const std::string& relative, std::int64_t bytes) const;  // filled with 'x'
    void sparse(const std::string& relative, std::int64_t logicalBytes) const;
    // A file of `logicalBytes` whose first `allocatedBytes` (all of it by
    // default) take blocks on the disk without being written: the size on
    // disk of a real file, at the cost of a sparse one.
    void allocated(const std::string& relative, std::int64_t logicalBytes, std::int64_t allocatedBytes = -1) const;
    void symlink(const std::string& target, const std::string& relative) const;
    void hardlink(const std::string& existing, const std::string& relative) const;
    void fifo(const std::string& relative) const;

private:
    std::string path_;
};

// Runs `argv` (no shell) and answers its exit status, or -1 when it could not run.
int runProgram(const char* const* argv);

}  // namespace tarnwick::testing
