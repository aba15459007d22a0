// The whole-file read of small files: what it reads (links followed, files
// under /proc), what it refuses without opening or waiting, and its cap.
#include "TarnwickCore/Platform/FileContent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "Support/ChildProcess.h"
#include "Support/JobWait.h"
#include "Support/TempDir.h"

namespace tarnwick::platform {
namespace {

// Whether thread `tid` of this process waits in open(2) now: a thread that
// was woken, or has left the call, reads "running" or another call.
bool waitsInOpen(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;
#ifdef SYS_open
    if (number == SYS_open) return true;
#endif
    return number == SYS_openat;
}

// A writer of the FIFO at `pipe` that waits in open(2) for a reader to come,
// as a program that feeds it does; going away lets it go.
class WaitingFifoWriter {
  public:
    explicit WaitingFifoWriter(std::string pipe)
        : pipe_(std::move(pipe)), thread_([this] {
              tid_ = ::gettid();
              fd_ = ::open(pipe_.c_str(), O_WRONLY | O_CLOEXEC);
          }) {}
    ~WaitingFifoWriter() {
        const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
        if (reader >= 0) ::close(reader);
    }
    WaitingFifoWriter(const WaitingFifoWriter&) = delete;
    WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

    // Whether the writer waits in open(2) now.
    bool waits() const {
        const pid_t tid = tid_.load();
        return tid != 0 && waitsInOpen(tid);
    }
    // Whether it comes to wait there.
    bool comesToWait() const {
        return testing::waitUntil([&] { return waits(); });
    }

  private:
    std::string pipe_;
    std::atomic<pid_t> tid_ = 0;
    std::atomic<int> fd_ = -1;
    std::thread thread_;  // last: it starts once the rest is made
};

// A small fixture of what a settings read may meet under its file's name.
class ReadWholeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp.write("settings.json", "{\"a\": 1}");
        temp.mkdir("dotfiles");
        temp.write("dotfiles/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
        temp.symlink(temp / "settings.json", "linked.json");
        temp.symlink(temp / "dotfiles", "config");
        temp.symlink("linked.json", "chained.json");
        temp.fifo("pipe");
        temp.symlink(temp / "pipe", "linked-pipe");
        temp.symlink("/dev/zero", "zero");
        temp.symlink(temp / "nowhere", "dangling");
        temp.mkdir("folder");
        temp.write("big", std::string(100, 'x'));
    }

    testing::TempDir temp;
};

TEST_F(ReadWholeFileTest, ReadsARegularFileThroughItsLinks) {
    const struct {
        const char* path;
        const char* content;
    } cases[] = {
        {"settings.json", "{\"a\": 1}"},
        {"linked.json", "{\"a\": 1}"},   // a settings file linked by a dotfile manager
        {"chained.json", "{\"a\": 1}"},  // a link to a link
        {"config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"},  // a linked folder
    };
    for (const auto& c : cases) {
        const auto read = readWholeFile(temp / c.path);
        ASSERT_TRUE(read.ok()) << c.path << ": errno " << read.error();
        EXPECT_EQ(*read, c.content) << c.path;
    }
}

// Each refusal comes at once: the test waits for each read only as a
// watchdog, so that a read that blocks fails the case instead of holding
// the whole test program. A writer that comes and goes lets a reader stuck
// on the FIFO go.
TEST_F(ReadWholeFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"pipe", EINVAL},     {"linked-pipe", EINVAL}, {"zero", EINVAL},
        {"folder", EISDIR},   {"none", ENOENT},        {"dangling", ENOENT},
        {"settings.json/x", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reading = std::async(std::launch::async, [&] { return readWholeFile(temp / c.path); });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waited";
            const int writer = ::open((temp / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        const auto read = reading.get();
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

// A FIFO is never opened, not even without blocking: a writer that waits in
// open(2) for a reader to come is still waiting after the read.
TEST_F(ReadWholeFileTest, NeverOpensAFifo) {
    const std::string pipe = temp / "pipe";
    const WaitingFifoWriter writer(pipe);
    const bool waiting = writer.comesToWait();
    EXPECT_TRUE(waiting);
    if (waiting) {
        EXPECT_EQ(readWholeFile(pipe).error(), EINVAL);
        EXPECT_TRUE(writer.waits()) << "the read opened the FIFO";
    }
}

// Where /proc is not mounted (a chroot, a minimal container or sandbox), in
// a child whose mount namespace covers it: a regular file and a link to one
// read whole, a missing file still reads as missing, and what is not a
// regular file is refused. A read that waited would end the child by the
// alarm, failing the case.
TEST_F(ReadWholeFileTest, ReadsAndRefusesAsBeforeWithoutProc) {
    const struct {
        const char* path;
        const char* content;  // null: refused with `error`
        int error;
    } cases[] = {
        {"settings.json", "{\"a\": 1}", 0},
        {"linked.json", "{\"a\": 1}", 0},
        {"chained.json", "{\"a\": 1}", 0},
        {"config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", 0},
        {"none", nullptr, ENOENT},
        {"dangling", nullptr, ENOENT},
        {"pipe", nullptr, EINVAL},
        {"linked-pipe", nullptr, EINVAL},
        {"zero", nullptr, EINVAL},
        {"folder", nullptr, EISDIR},
        {"settings.json/x", nullptr, ENOTDIR},
    };
    const testing::ChildRun run = testing::runWithoutProc([&]() -> std::string {
        ::alarm(20);
        std::string failures;
        for (const auto& c : cases) {
            const auto read = readWholeFile(temp / c.path);
            if (c.content != nullptr && !read.ok()) {
                failures += std::string(c.path) + ": errno " + std::to_string(read.error()) + "; ";
            } else if (c.content != nullptr && *read != c.content) {
                failures += std::string(c.path) + ": read \"" + *read + "\"; ";
            } else if (c.content == nullptr && (read.ok() || read.error() != c.error)) {
                failures += std::string(c.path) + ": " +
                            (read.ok() ? std::string("read") : "errno " + std::to_string(read.error())) + "; ";
            }
        }
        return failures;
    });
    if (!run.setUp) GTEST_SKIP() << "no right to make a mount namespace without /proc";
    EXPECT_EQ(run.failure, "");
}

// Without /proc the name is opened again, and what is read must be the file
// examined: another file put under the name between the look and the open
// (by the seam just before the open) is refused, and the name looked at
// afresh, three times at most.
TEST_F(ReadWholeFileTest, AFileSwappedBeforeTheOpenByNameIsNeverReadWithoutProc) {
    const struct {
        const char* what;
        int swaps;            // how many of the attempts find another file under the name
        const char* content;  // null: refused with EAGAIN
        int attempts;         // the opens by name
    } cases[] = {
        {"swapped once", 1, "{\"swap\": 1}", 2},
        {"swapped on every attempt", 3, nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp / "swapped.json";
        temp.write("swapped.json", "{\"a\": 1}");
        const testing::ChildRun run = testing::runWithoutProc([&]() -> std::string {
            ::alarm(20);
            int attempts = 0;
            const auto swap = [&] {
                ++attempts;
                if (attempts > c.swaps) return;
                temp.write("swap", "{\"swap\": " + std::to_string(attempts) + "}");
                if (::rename((temp / "swap").c_str(), path.c_str()) != 0) std::abort();
            };
            const auto read = readWholeFile(path, 1024, swap);
            if (attempts != c.attempts) return "opened by name " + std::to_string(attempts) + " times";
            if (c.content == nullptr) {
                if (read.ok()) return "read \"" + *read + "\"";
                if (read.error() != EAGAIN) return "errno " + std::to_string(read.error());
                return "";
            }
            if (!read.ok()) return "errno " + std::to_string(read.error());
            if (*read != c.content) return "read \"" + *read + "\"";
            return "";
        });
        if (!run.setUp) GTEST_SKIP() << "no right to make a mount namespace without /proc";
        EXPECT_EQ(run.failure, "");
    }
}

// Without /proc a FIFO is still never opened: the writer waiting in open(2)
// here, in the parent that sees /proc, is still waiting after the child's read.
TEST_F(ReadWholeFileTest, NeverOpensAFifoWithoutProc) {
    const WaitingFifoWriter writer(temp / "pipe");
    const bool waiting = writer.comesToWait();
    EXPECT_TRUE(waiting);
    testing::ChildRun run;
    if (waiting) {
        run = testing::runWithoutProc([&]() -> std::string {
            ::alarm(20);
            for (const char* name : {"pipe", "linked-pipe"}) {
                const auto read = readWholeFile(temp / name);
                if (read.ok() || read.error() != EINVAL) return std::string(name) + ": not refused";
            }
            return "";
        });
        EXPECT_EQ(run.failure, "");
        EXPECT_TRUE(writer.waits()) << "the read opened the FIFO";
    }
    if (waiting && !run.setUp) GTEST_SKIP() << "no right to make a mount namespace without /proc";
}

// The cap holds by the size a file reports and, for files under /proc that
// report size 0, by the bytes read.
TEST_F(ReadWholeFileTest, RefusesMoreThanItsCap) {
    EXPECT_EQ(readWholeFile(temp / "big", 99).error(), EFBIG);
    EXPECT_EQ(readWholeFile(temp / "big", 100).value().size(), 100u);

    const auto status = readWholeFile("/proc/self/status");
    ASSERT_TRUE(status.ok()) << "errno " << status.error();
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    EXPECT_EQ(readWholeFile("/proc/self/status", 16).error(), EFBIG);
}

}  // namespace
}  // namespace tarnwick::platform
