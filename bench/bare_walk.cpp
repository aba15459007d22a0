// bare_walk: the floor for the scanner: a walk that lists every folder with
// getdents64 and examines every entry with one statx, on N threads, building
// nothing.
//
//   bare_walk PATH [THREADS]
//
// Folders are opened relative to their parent's descriptor, which stays open
// while children wait. Prints the wall time, the entry count and the byte sum,
// so that the scanner's figures can be set against what the system calls
// alone cost.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Folder {
    explicit Folder(int descriptor) : fd(descriptor) {}
    ~Folder() { ::close(fd); }
    int fd;
};

struct Item {
    std::shared_ptr<Folder> parent;  // null for the root
    std::string name;                // the root's path for the root
};

std::mutex lock;
std::condition_variable wake;
std::vector<Item> stack;
int busy = 0;
std::atomic<long long> entries{0};
std::atomic<long long> bytes{0};

void work() {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        Item item;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [] { return !stack.empty() || busy == 0; });
            if (stack.empty()) return;
            item = std::move(stack.back());
            stack.pop_back();
            ++busy;
        }
        const int base = item.parent ? item.parent->fd : AT_FDCWD;
        const int fd = ::openat(base, item.name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        item.parent.reset();
        std::vector<Item> found;
        long long count = 0, sum = 0;
        if (fd >= 0) {
            auto self = std::make_shared<Folder>(fd);
            for (;;) {
                const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                if (n <= 0) break;
                for (long at = 0; at < n;) {
                    unsigned short length = 0;
                    std::memcpy(&length, buffer.data() + at + 16, sizeof length);
                    const char* name = buffer.data() + at + 19;
                    at += length;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                    struct statx status {};
                    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                                STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                    STATX_BLOCKS | STATX_MTIME | STATX_ATIME,
                                &status) != 0)
                        continue;
                    ++count;
                    if (S_ISDIR(status.stx_mode))
                        found.push_back(Item{self, name});
                    else
                        sum += static_cast<long long>(status.stx_size);
                }
            }
        }
        entries += count;
        bytes += sum;
        std::lock_guard guard(lock);
        --busy;
        for (Item& f : found) stack.push_back(std::move(f));
        wake.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_walk PATH [THREADS]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    // Waiting children keep their parents open; allow as many as the system does.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const auto start = std::chrono::steady_clock::now();
    stack.push_back(Item{nullptr, argv[1]});
    {
        std::vector<std::jthread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f s  entries %lld  bytes %lld  threads %d\n", seconds, entries.load(),
                bytes.load(), threads);
    return 0;
}
