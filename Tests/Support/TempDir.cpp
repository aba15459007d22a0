/*
 * Builds real files and folders for a test below one fresh temporary folder and deletes them when
 * the object goes. Each builder joins its relative path to the folder, creates missing parents and
 * makes the entry with a system call, and a failure ends in `die`. The path fixed by the
 * constructor is the only state. `runProgram` stands apart: it starts a child process and waits
 * for it.
 */
#include "Support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace tarnwick::testing {

namespace fs = std::filesystem;

namespace {
// Aborting runs no destructors, so the temporary folder stays on the disk after a failed builder.
[[noreturn]] void die(const std::string& what) {
    std::perror(what.c_str());
    std::abort();
}

void makeParents(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) die("create_directories " + path);
}
}  // namespace

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string() + "/tarnwick-test-XXXXXX";
    // `mkdtemp` replaces the X's in place, so it needs a writable buffer, and `base` holds the
    // real name afterwards.
    if (!::mkdtemp(base.data())) die("mkdtemp");
    path_ = fs::canonical(base).string();
}

TempDir::~TempDir() {
    // Make every folder writable and searchable again so that a test that
    // closed one off does not leave it behind.
    std::error_code ec;
    // The iterator enters a folder only on `increment`, after the body has opened its mode.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // `is_directory` and `chmod` both follow links; without the link test a linked folder
        // outside the tree would change its mode.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::mkdir(const std::string& relative, unsigned mode) const {
    const std::string p = *this / relative;
    makeParents(p);
    // An existing folder is accepted so that one created earlier as a parent can still get its
    // mode. The `chmod` is needed because the umask cuts the mode given to `mkdir`: 0777 under
    // umask 022 becomes 0755.
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) die("mkdir " + p);
    ::chmod(p.c_str(), mode);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    const std::string p = *this / relative;
    makeParents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("open " + p);
    std::size_t done = 0;
    // One `write` may take fewer bytes than asked, so the loop goes on from `done`.
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) die("write " + p);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void TempDir::writeSize(const std::string& relative, std::int64_t bytes) const {
    write(relative, std::string(static_cast<std::size_t>(bytes), 'x'));
}

void TempDir::sparse(const std::string& relative, std::int64_t logicalBytes) const {
    const std::string p = *this / relative;
    makeParents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, logicalBytes) != 0) die("sparse " + p);
    ::close(fd);
}

void TempDir::allocated(const std::string& relative, std::int64_t logicalBytes,
                        std::int64_t allocatedBytes) const {
    const std::string p = *this / relative;
    makeParents(p);
    // With a logical size of 1000, -1 reserves all 1000 bytes and 0 reserves none;
    // `posix_fallocate` rejects a zero length. Reserving more than the logical size would lengthen
    // the file.
    const std::int64_t blocks = allocatedBytes < 0 ? logicalBytes : allocatedBytes;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, logicalBytes) != 0 ||
        (blocks > 0 && ::posix_fallocate(fd, 0, blocks) != 0))
        die("allocated " + p);
    ::close(fd);
}

// The target is stored as given, not joined to the folder, so it may be relative or missing.
void TempDir::symlink(const std::string& target, const std::string& relative) const {
    const std::string p = *this / relative;
    makeParents(p);
    if (::symlink(target.c_str(), p.c_str()) != 0) die("symlink " + p);
}

void TempDir::hardlink(const std::string& existing, const std::string& relative) const {
    const std::string p = *this / relative;
    makeParents(p);
    if (::link((*this / existing).c_str(), p.c_str()) != 0) die("link " + p);
}

void TempDir::fifo(const std::string& relative) const {
    const std::string p = *this / relative;
    makeParents(p);
    if (::mkfifo(p.c_str(), 0644) != 0) die("mkfifo " + p);
}

int runProgram(const char* const* argv) {
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal also answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarnwick::testing
