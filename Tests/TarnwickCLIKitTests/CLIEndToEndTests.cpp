// End-to-end tests: the real `tarnwick` program on real temporary trees, with
// HOME and XDG_DATA_HOME pointing into a temporary folder. Expected figures
// are computed here from stat(2), independently of the scanner.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/JobWait.h"
#include "Support/TempDir.h"
#include "TarnwickCLIKit/CLICommand.h"
#include "TarnwickCore/Platform/Process.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::TempDir;

// How one run of the program ended and what it wrote. After a normal exit the signal stays 0, and
// after a fatal signal the exit code stays -1. If the program could not be started, both keep
// these defaults.
struct Outcome {
    int exitCode = -1;  // -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    // Stays empty when the caller supplied its own descriptor for standard output.
    std::string out;
    std::string err;
};

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string and no failure of its own.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Splits at newlines and leaves them out: "a\nb\n" gives two lines and "" gives none. Text after
// the last newline is dropped, so a count of lines also shows that the last one was terminated.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t newline; (newline = text.find('\n', start)) != std::string::npos;
         start = newline + 1) {
        lines.push_back(text.substr(start, newline - start));
    }
    return lines;
}

// Bytes allocated for a file, as the file system reports them.
std::int64_t allocatedBytes(const std::string& path) {
    // lstat measures a symbolic link itself and not its target. st_blocks counts units of 512
    // bytes on Linux, whatever the block size of the file system. If the call fails, the zeroed
    // struct makes the result 0 and the test is marked as failed.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// Expected sizes go through the engine's formatter, so these tests check the figures without
// repeating its rounding rules.
std::string bytes(std::int64_t count) {
    return ByteFormatter::string(count, "0 bytes");
}

// Each test gets a fresh temporary folder with its own home, data folder and scanned tree, so
// snapshots saved by one test are not seen by another. SetUp builds the tree and run() starts the
// program against it. The tests then compare its output with sizes taken straight from the file
// system.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        home = temp.path() + "/home";
        xdg = temp.path() + "/xdg";
        temp.mkdir("home");
        temp.mkdir("xdg");
        // The scanned tree: 6.6 MB in four files.
        temp.writeSize("home/tree/videos/movie.mp4", 3'000'000);
        temp.writeSize("home/tree/videos/clip.mov", 1'000'000);
        temp.writeSize("home/tree/docs/report.pdf", 2'000'000);
        // Smaller than the 1'000'000 byte minimum that a snapshot stores, so this file counts in
        // totals but gets no snapshot entry of its own.
        temp.writeSize("home/tree/notes.txt", 600'000);
        tree = home + "/tree";
    }

    // Runs the program with `arguments` in a clean environment (HOME and, when
    // `withXdg`, XDG_DATA_HOME in the temporary folder) and collects its exit,
    // standard output and standard error. `stdoutFd`, when given, becomes its
    // standard output instead of a file.
    Outcome run(const std::vector<std::string>& arguments, bool withXdg = true,
                const std::string& workingDirectory = "", int stdoutFd = -1) {
        // Output goes to files and not to pipes, so the program can write as much as it likes
        // while run() waits for it, with nobody draining a pipe. Both files lie beside the home
        // folder, which keeps them out of scans of it.
        const std::string outPath = temp.path() + "/stdout.txt";
        const std::string errPath = temp.path() + "/stderr.txt";
        // The environment is built from nothing, so the developer's own settings do not leak in.
        // LC_ALL=C keeps system error texts such as "Broken pipe" in the wording the tests expect.
        std::vector<std::string> environment = {"HOME=" + home, "LC_ALL=C"};
        if (withXdg) environment.push_back("XDG_DATA_HOME=" + xdg);
        // Sanitizer settings and PATH are passed on when the test itself has them. Names that are
        // not set are left out, not passed as empty.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }
        // posix_spawn takes arrays of pointers that end in a null pointer. These point into the
        // strings of `environment`, so that vector must be complete first and must not change
        // until the program has been started. The same holds for the arguments below.
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvStrings = {TARNWICK_CLI_PATH};
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argvStrings) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // An empty standard input: a read gets end of file at once and cannot wait for a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0) {
            // The duplicate shares its open file description with the caller's descriptor, so
            // O_NONBLOCK set by a test also holds for the program's standard output.
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        } else {
            // O_TRUNC clears what an earlier run in the same test left in the file.
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The folder is changed in the new process before the program is loaded, so a relative
        // program path would be looked up from there. The test process keeps its own working
        // folder.
        if (!workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        pid_t pid = 0;
        // posix_spawn does not search PATH, so argv[0] serves both as the file to start and as the
        // program's name. It returns an error number and does not report through errno.
        const int spawned =
            ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        // The defaults returned here carry exit code -1, so a test that expects a proper exit code
        // fails as well.
        if (spawned != 0) {
            ADD_FAILURE() << "could not start " << argv[0];
            return outcome;
        }
        int status = 0;
        // A signal can interrupt the wait. Giving up then would leave `status` at 0, which reads
        // as a normal exit with code 0.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        // With a caller's descriptor this run wrote nothing to the file, and reading it could
        // return the output of an earlier run.
        if (stdoutFd < 0) outcome.out = readFile(outPath);
        outcome.err = readFile(errPath);
        return outcome;
    }

    // Where the program keeps its snapshots when XDG_DATA_HOME is set. One test covers the place
    // used without it.
    std::string snapshotFolder() const { return xdg + "/Tarnwick/Snapshots"; }

    TempDir temp;
    std::string home;
    std::string xdg;
    std::string tree;
};

// ---------------------------------------------------------------------------
// Usage

TEST_F(EndToEnd, EveryUsageErrorExitsTwoWithItsMessage) {
    // The parser's own tests cover the grammar in full. These cases check what the program makes
    // of an error: exit code 2, the message on standard error and nothing on standard output. No
    // folder /a is needed, because each case fails while the arguments are being read.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command given"},
        {{"Scan", "/a"}, "unknown command 'Scan'"},
        {{"scan"}, "scan requires a path"},
        {{"scan", "/a", "--json", "--csv"}, "pass either --json or --csv"},
        {{"scan", "/a", "--depth", "-1"}, "--depth needs a non-negative integer"},
        {{"scan", "/a", "--top="}, "--top needs a non-negative integer"},
        {{"scan", "/a", "--size-mode", "logical"},
         "--size-mode needs apparent, allocated, or reclaimable"},
        {{"scan", "--", "/a"}, "unknown flag '--'"},
        {{"scan", "/a", "/b"}, "unexpected argument '/b'"},
        {{"snapshot"}, "snapshot requires save, diff, or list"},
        {{"snapshot", "remove"}, "unknown snapshot command 'remove'"},
        {{"snapshot", "save"}, "snapshot save requires a path"},
        {{"snapshot", "save", "/a", "--csv"}, "snapshot save accepts --json"},
        {{"snapshot", "list", "--csv"}, "snapshot list accepts --json"},
        {{"snapshot", "list", "extra"}, "unexpected argument 'extra'"},
        {{"snapshot", "diff", "a", "--csv"}, "snapshot diff accepts --json"},
        {{"snapshot", "diff", "a"}, "snapshot diff requires <before> and <after>"},
    };
    for (const auto& [arguments, specific] : cases) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << specific;
        EXPECT_EQ(outcome.out, "") << specific;
        EXPECT_EQ(outcome.err, "tarnwick: " + specific + "\nSee `tarnwick --help` for usage.\n");
    }
}

TEST_F(EndToEnd, HelpPrintsTheUsageText) {
    for (const char* help : {"--help", "-h", "help"}) {
        // Help that was asked for is a success, so it goes to standard output with exit code 0,
        // unlike the hint after a usage error.
        const Outcome outcome = run({help});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, cliUsageText());
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(EndToEnd, AClosedPipeEndsWithExitCodeOneNotASignal) {
    // The read end is closed before the program starts, so no process holds it and a write fails
    // with EPIPE. By default such a write also raises SIGPIPE, which would end the program with
    // exit code -1 and a signal in the outcome. The test demands an ordinary error message and
    // exit code 1 in its place.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const Outcome outcome = run({"--help"}, true, "", pipeEnds[1]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "tarnwick: could not write the output: Broken pipe\n");
}

TEST_F(EndToEnd, ANonBlockingPipeIsWrittenCompletely) {
    // The sizes run from 0 to 399 bytes and add up to 399 * 400 / 2 = 79,800, which prints as 80
    // KB. The largest file is 399 / 79,800 = 0.5% of that.
    for (int i = 0; i < 400; ++i) temp.writeSize("home/many/file-" + std::to_string(i) + ".dat", i);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);
    // Set on the write end alone. A write to the full pipe then fails with EAGAIN where it would
    // otherwise block, and the program has to wait and go on without losing output. The reader's
    // end keeps blocking.
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    // The kernel may round the requested size up, for instance to a larger page, so the real
    // capacity is read back and the test for a full pipe uses that.
    const int capacity = ::fcntl(pipeEnds[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    // The reader thread writes this string and the flag below. The test reads them after join(),
    // so they need no lock.
    std::string received;
    bool foundFull = false;
    std::thread reader([&] {
        // Read only once the pipe is full, so that the program finds it full
        // (its output is several times the pipe's size).
        foundFull = testing::waitUntil([&] {
            // FIONREAD reports how many bytes wait in the pipe without taking them out. If the
            // pipe does not fill in time, the wait ends and the reader still drains it, so the
            // program is not left stuck.
            int held = 0;
            return ::ioctl(pipeEnds[0], FIONREAD, &held) == 0 && held >= capacity;
        });
        char buffer[1024];
        // A result of 0 means that no write end is open any more. An interrupted read is tried
        // again, and another error ends the loop.
        for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        }
    });
    const Outcome outcome =
        run({"scan", home + "/many", "--size-mode", "apparent", "--top", "1000"}, true, "",
            pipeEnds[1]);
    ::close(pipeEnds[1]);
    // The test's own write end has to be closed before this. While it is open, read() does not
    // report the end of the data and the join would wait for ever.
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_TRUE(foundFull) << "the pipe never filled";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = linesOf(received);
    // 400 files and the line with the total. The limit of 1000 is above the number of files, so it
    // cuts nothing, and a missing line means lost output.
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines.front(), "399 bytes  0.5%  file-399.dat");
    EXPECT_EQ(lines.back(), "80 KB  total");
}

// ---------------------------------------------------------------------------
// Scan

TEST_F(EndToEnd, ScanPrintsTheHumanListing) {
    // Shares are taken from exact bytes and not from the rounded sizes shown: 4'000'000 of
    // 6'600'000 is 60.6%, and 600'000 is 9.1%. The total of 6.6 MB prints as 7 MB.
    Outcome outcome = run({"scan", tree, "--size-mode", "apparent"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "4 MB  60.6%  videos\n"
              "2 MB  30.3%  docs\n"
              "600 KB  9.1%  notes.txt\n"
              "7 MB  total\n");

    // At depth 2 a folder's content follows it directly, indented and largest first. A share is
    // that of the parent folder, not of the whole tree: movie.mp4 is 3 of the 4 MB in videos, so
    // 75.0%.
    outcome = run({"scan", tree, "--size-mode=apparent", "--depth", "2"});
    EXPECT_EQ(outcome.out,
              "4 MB  60.6%  videos\n"
              "3 MB  75.0%    movie.mp4\n"
              "1 MB  25.0%    clip.mov\n"
              "2 MB  30.3%  docs\n"
              "2 MB  100.0%    report.pdf\n"
              "600 KB  9.1%  notes.txt\n"
              "7 MB  total\n");

    // The limit applies in each folder separately, so one entry remains at the top and one inside
    // videos. The total still covers what was cut.
    outcome = run({"scan", tree, "--size-mode", "apparent", "--depth", "2", "--top", "1"});
    EXPECT_EQ(outcome.out, "4 MB  60.6%  videos\n3 MB  75.0%    movie.mp4\n7 MB  total\n");

    // Depth 0 lists no entries and leaves just the total.
    outcome = run({"scan", tree, "--size-mode", "apparent", "--depth", "0"});
    EXPECT_EQ(outcome.out, "7 MB  total\n");
}

TEST_F(EndToEnd, ScanSelectsAndTotalsByTheSizeMode) {
    // On disk a folder is its own blocks and its content's, as du counts it.
    const std::int64_t videos = allocatedBytes(tree + "/videos") +
                                allocatedBytes(tree + "/videos/movie.mp4") +
                                allocatedBytes(tree + "/videos/clip.mov");
    const std::int64_t docs = allocatedBytes(tree + "/docs") + allocatedBytes(tree + "/docs/report.pdf");
    const std::int64_t notes = allocatedBytes(tree + "/notes.txt");
    // The root's own blocks belong to the total but to no listed entry, so the shares below can
    // add up to less than 100%.
    const std::int64_t total = allocatedBytes(tree) + videos + docs + notes;
    // One decimal place, as in the listing. The division is done in floating point, since dividing
    // the integers would give 0 for each part smaller than the whole.
    const auto share = [](std::int64_t part, std::int64_t whole) {
        return ByteFormatter::percent(static_cast<double>(part) / static_cast<double>(whole), 1);
    };
    const std::string expected = bytes(videos) + "  " + share(videos, total) + "  videos\n" +
                                 bytes(docs) + "  " + share(docs, total) + "  docs\n" +
                                 bytes(notes) + "  " + share(notes, total) + "  notes.txt\n" +
                                 bytes(total) + "  total\n";
    // Allocated is the default; on a file system without shared blocks the
    // reclaimable size is the allocated one.
    EXPECT_EQ(run({"scan", tree}).out, expected);
    EXPECT_EQ(run({"scan", tree, "--size-mode", "reclaimable"}).out, expected);
}

TEST_F(EndToEnd, ScanWritesJsonAndCsv) {
    const std::int64_t movie = allocatedBytes(tree + "/videos/movie.mp4");
    const std::int64_t videos = allocatedBytes(tree + "/videos") + movie +
                                allocatedBytes(tree + "/videos/clip.mov");
    const std::int64_t docs = allocatedBytes(tree + "/docs") + allocatedBytes(tree + "/docs/report.pdf");
    const std::int64_t total =
        allocatedBytes(tree) + videos + docs + allocatedBytes(tree + "/notes.txt");

    // The limit of 2 leaves notes.txt out of the children, while the totals still include its
    // 600'000 bytes.
    const Outcome json = run({"scan", tree, "--json", "--size-mode", "apparent", "--top", "2"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    // Checked on the raw text, because parsing would hide the two-space indentation and the sorted
    // order of the keys.
    EXPECT_THAT(json.out,
                ::testing::StartsWith("{\n  \"children\": [\n    {\n      \"allocatedSize\": "));
    // Sizes and shares follow the apparent mode that was asked for, yet the other two sizes are
    // given as well. The reclaimable figures equal the allocated ones here because no blocks are
    // shared.
    const nlohmann::json expected = {{"version", 1},
                                     {"path", tree},
                                     {"sizeMode", "apparent"},
                                     {"total", 6'600'000},
                                     {"totalSize", 6'600'000},
                                     {"totalAllocatedSize", total},
                                     {"totalReclaimableSize", total},
                                     {"children",
                                      {{{"name", "videos"},
                                        {"path", tree + "/videos"},
                                        {"isDirectory", true},
                                        {"size", 4'000'000},
                                        {"allocatedSize", videos},
                                        {"reclaimableSize", videos},
                                        {"share", 4'000'000.0 / 6'600'000.0}},
                                       {{"name", "docs"},
                                        {"path", tree + "/docs"},
                                        {"isDirectory", true},
                                        {"size", 2'000'000},
                                        {"allocatedSize", docs},
                                        {"reclaimableSize", docs},
                                        {"share", 2'000'000.0 / 6'600'000.0}}}}};
    // Comparing whole objects also catches a key that is missing or was added.
    EXPECT_EQ(nlohmann::json::parse(json.out), expected);

    const Outcome csv =
        run({"scan", tree, "--csv", "--size-mode", "apparent", "--depth", "2", "--top", "1"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // The rows are flat, with the parent before its child and no row for the total. As in the
    // listing, the limit applies per folder and a share is that of the parent: 4 / 6.6 is written
    // at full precision for videos, and movie.mp4 has 3 / 4 = 0.75.
    EXPECT_EQ(csv.out,
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n"
              "videos," +
                  tree + "/videos,true,4000000," + std::to_string(videos) + "," +
                  std::to_string(videos) +
                  ",0.6060606060606061\n"
                  "movie.mp4," +
                  tree + "/videos/movie.mp4,false,3000000," + std::to_string(movie) + "," +
                  std::to_string(movie) + ",0.75\n");
}

// ---------------------------------------------------------------------------
// Sizes on disk as du counts them

// What `du -sB1 path` prints as the total, or absent when du cannot be run.
std::optional<std::int64_t> duBytes(const std::string& path) {
    // Tries the two usual places and uses the first that holds an executable.
    for (const char* du : {"/usr/bin/du", "/bin/du"}) {
        if (!platform::isExecutableFile(du)) continue;
        // du exits 1 after a folder it could not read, and still prints the total.
        const auto outcome = platform::runProcess(du, {"-sB1", path}, {});
        if (!outcome || outcome->killedBySignal || outcome->timedOut) return std::nullopt;
        // du prints the number, a tab and the path, so "4096\t/tmp/x" gives 4096. The digits are
        // counted first because std::stoll throws when it finds no number.
        std::size_t digits = 0;
        const std::string& text = outcome->standardOutput;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        if (digits == 0) return std::nullopt;
        return std::stoll(text.substr(0, digits));
    }
    return std::nullopt;
}

// A node_modules folder: many small packages of nested folders, a .bin folder
// of links, and links whose targets are too long to live in the inode (on
// ext4 over 60 bytes), each of which takes a block that du counts.
void nodeModules(const TempDir& temp, const std::string& at) {
    // Builds 250 packages without random values, so a failing total can be reproduced.
    for (int i = 0; i < 250; ++i) {
        const std::string name = "pkg-" + std::to_string(i);
        const std::string package = at + "/" + name;
        // The sizes are scattered but fixed, between 1 and 20,000 bytes: package 0 gets 1, package
        // 1 gets 7,920 and package 3 gets 3,758. No file here is empty.
        temp.writeSize(package + "/lib/index.js", 1 + (i * 7919) % 20'000);
        temp.mkdir(package + "/lib/util");
        if (i % 5 == 0)
            temp.writeSize(package + "/node_modules/dep-" + std::to_string(i) + "/index.js", 900);
        // Even packages get a short link of little more than 20 characters that leads to a real
        // file. Odd ones get a target of more than 80 characters that does not exist. The scanner
        // therefore has to measure the links themselves, since following them would count a file
        // twice or fail.
        if (i % 2 == 0) {
            temp.symlink("../" + name + "/lib/index.js", at + "/.bin/" + name);
        } else {
            temp.symlink("../../.pnpm/" + name + "@1.2." + std::to_string(i) +
                             "_peer-dependencies-with-a-rather-long-suffix/node_modules/" + name,
                         at + "/.pnpm-links/" + name);
        }
    }
}

// An npm cache: content addressed by hash, two levels of small folders, and
// an index beside it.
void npmCache(const TempDir& temp, const std::string& at) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Makes 16 * 8 = 128 pairs of content and index files, each pair under folder names of its
    // own.
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The outer name comes from i and the inner one from j and i + j: i = 3 and j = 5 give
            // "30/58". The second outer digit is always 0, because i stays below 16.
            const std::string folder = std::string(1, kHex[i % 16]) + kHex[(i / 16) % 16] + "/" +
                                       kHex[j] + kHex[(i + j) % 16];
            // Sizes grow by 1,337 bytes from 0 for the first file to 169,799 for the last, so the
            // first one is empty and takes up a name but no data. The long names make the folder
            // entries larger.
            temp.writeSize(at + "/_cacache/content-v2/sha512/" + folder + "/" + std::to_string(i * 8 + j) +
                               std::string(100, 'f'),
                           (i * 8 + j) * 1'337 % 250'000);
            temp.writeSize(at + "/_cacache/index-v5/" + folder + "/" + std::string(64, 'e'),
                           300 + j * 11);
        }
    }
    // An empty folder still takes its own blocks where folders have any, and the empty file after
    // it adds none for data.
    temp.mkdir(at + "/_logs");
    temp.writeSize(at + "/_update-notifier-last-checked", 0);
}

// A home: a deep chain, a wide folder whose own entry takes several blocks,
// hard links inside the tree (counted once), a sparse file, an empty file, a
// pipe, hidden folders, an empty folder and one closed to its owner.
void homeLike(const TempDir& temp, const std::string& at) {
    std::string chain = at + "/deep";
    // 120 nested levels make a path of about 970 characters below the start. Every tenth level
    // also holds a small file, the first of them empty.
    for (int i = 0; i < 120; ++i) {
        chain += "/level" + std::to_string(i);
        if (i % 10 == 0) temp.writeSize(chain + "/note.txt", i * 13);
    }
    for (int i = 0; i < 600; ++i)
        temp.writeSize(at + "/wide/photo-with-a-longish-name-" + std::to_string(i) + ".jpg", i % 5'000);
    temp.writeSize(at + "/Videos/movie.mkv", 3'000'000);
    // Together with the line below, three names in three folders lead to the same 3 MB. du counts
    // an inode once per run, so the scanner has to recognise the file by its identity and not by
    // its path.
    temp.hardlink(at + "/Videos/movie.mkv", at + "/Desktop/movie link.mkv");
    temp.hardlink(at + "/Videos/movie.mkv", at + "/.local/share/copy.mkv");
    // The length is 1 GB but hardly any blocks are allocated, so a total made from lengths would
    // miss du's figure by about a gigabyte.
    temp.sparse(at + "/VMs/disk.img", 1'000'000'000);
    temp.writeSize(at + "/VMs/notes.txt", 0);
    // Opening a pipe for reading waits for a writer, so a scanner that opened files to measure
    // them would hang here.
    temp.fifo(at + "/.cache/pipe");
    temp.writeSize(at + "/.cache/thumbnails/large/a.png", 40'000);
    temp.mkdir(at + "/Templates");
    // The file has to be written before the folder is closed below. After that an ordinary user
    // cannot list the folder, and its content drops out of du's total and the scanner's alike.
    temp.writeSize(at + "/private/diary.txt", 5'000);
    temp.symlink("/usr/share/doc/a-package-with-a-long-name/examples/configuration/sample.conf",
                 at + "/.config/sample.conf");
    ::chmod((temp / (at + "/private")).c_str(), 0);
}

TEST_F(EndToEnd, AllocatedTotalEqualsDuOnTreesOfManyFoldersAndLinks) {
    temp.mkdir("probe");
    // Where folders report no blocks, a scanner that forgot to count them would still match du and
    // the comparison would prove nothing.
    if (allocatedBytes(temp / "probe") == 0)
        GTEST_SKIP() << "folders take no blocks of their own on this file system (tmpfs, Btrfs): "
                        "nothing tells the folders' blocks apart here";
    if (!duBytes(temp / "probe")) GTEST_SKIP() << "du cannot be run here";

    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambda for the empty tree captures
        // nothing and converts to one.
        void (*build)(const TempDir&, const std::string&);
    };
    const Case cases[] = {
        {"node_modules", nodeModules},
        {"npm-cache", npmCache},
        {"home", homeLike},
        {"empty", [](const TempDir& dir, const std::string& at) { dir.mkdir(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each tree has a folder of its own, so du and the scanner see one case at a time.
        const std::string folder = std::string("trees/") + c.name;
        c.build(temp, folder);
        const std::optional<std::int64_t> du = duBytes(temp / folder);
        ASSERT_TRUE(du.has_value());
        const Outcome outcome = run({"scan", temp / folder, "--size-mode", "allocated", "--json"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto json = nlohmann::json::parse(outcome.out);
        // In allocated mode the selected total and the allocated total are the same figure. JSON
        // gives exact bytes, so a difference of a single block shows, which the rounded listing
        // would hide.
        EXPECT_EQ(json.at("total").get<std::int64_t>(), *du);
        EXPECT_EQ(json.at("totalAllocatedSize").get<std::int64_t>(), *du);
    }
}

TEST_F(EndToEnd, ScanShowsHostileNamesSafely) {
    // The name holds an escape sequence for terminals and the byte FF, which cannot occur in valid
    // UTF-8. Linux accepts both in file names.
    temp.writeSize("home/tree/\x1b]0;pwned\x07\xff.txt", 10);
    const Outcome outcome = run({"scan", tree, "--top", "10"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos);
    // Control bytes appear as escapes in text. The invalid byte becomes EF BF BD, the UTF-8 form
    // of the replacement character U+FFFD.
    EXPECT_THAT(outcome.out, HasSubstr("\\x1B]0;pwned\\x07\xEF\xBF\xBD.txt\n"));
    const Outcome json = run({"scan", tree, "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // The JSON parser refuses invalid UTF-8, so this also shows that the raw byte FF did not reach
    // the output.
    EXPECT_TRUE(nlohmann::json::accept(json.out));
}

TEST_F(EndToEnd, ScanFailsForMissingAndNonFolderRoots) {
    // A root that cannot be scanned is a runtime failure with exit code 1, not a usage error with
    // 2. Its message comes without the program prefix and the hint.
    const std::string missing = temp.path() + "/missing";
    Outcome outcome = run({"scan", missing});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, missing + " does not exist.\n");

    // Asking for JSON does not change how a failure is reported: standard output stays empty, so a
    // reader never gets half a document.
    outcome = run({"scan", tree + "/notes.txt", "--json"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, tree + "/notes.txt is not a folder.\n");
}

TEST_F(EndToEnd, ScanExpandsTheHomeFolderAndRelativePaths) {
    const std::string expected = run({"scan", tree}).out;
    // No shell takes part in run(), so "~" arrives as typed and the program itself has to replace
    // it with HOME.
    EXPECT_EQ(run({"scan", "~/tree"}).out, expected);
    // The last argument sets the folder the program starts in, which is what a relative path is
    // resolved against.
    EXPECT_EQ(run({"scan", "tree"}, true, home).out, expected);
    EXPECT_EQ(run({"scan", "./videos/.."}, true, tree).out, expected);
    const Outcome wholeHome = run({"scan", "~", "--size-mode", "apparent"});
    EXPECT_EQ(wholeHome.exitCode, 0);
    // The home folder holds just the tree, hence 100.0% in a single entry.
    EXPECT_EQ(wholeHome.out, "7 MB  100.0%  tree\n7 MB  total\n");
}

// ---------------------------------------------------------------------------
// Snapshots

const char* const kUuidPattern =
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}";

TEST_F(EndToEnd, SnapshotSaveListAndDiff) {
    // Listing before anything was saved is a success with a plain message, and the JSON form gives
    // an empty list.
    Outcome outcome = run({"snapshot", "list"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "No snapshots.\n");
    EXPECT_EQ(nlohmann::json::parse(run({"snapshot", "list", "--json"}).out),
              (nlohmann::json{{"entries", nlohmann::json::array()}, {"version", 1}}));

    // Covers the root, both folders and all four files, including notes.txt, which is too small
    // for an entry of its own in the snapshot.
    const std::int64_t total =
        allocatedBytes(tree) + allocatedBytes(tree + "/videos") + allocatedBytes(tree + "/docs") +
        allocatedBytes(tree + "/videos/movie.mp4") + allocatedBytes(tree + "/videos/clip.mov") +
        allocatedBytes(tree + "/docs/report.pdf") + allocatedBytes(tree + "/notes.txt");
    outcome = run({"snapshot", "save", tree});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto saved = linesOf(outcome.out);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_THAT(saved[0], MatchesRegex(std::string("Saved snapshot ") + kUuidPattern));
    EXPECT_EQ(saved[1], tree);
    EXPECT_EQ(saved[2], bytes(total) + " on disk");
    // "Saved snapshot " is 15 characters long, so the rest of the line is the id.
    const std::string first = saved[0].substr(15);

    // The file: named by the id, private, in a private folder.
    const std::string file = snapshotFolder() + "/" + first + ".json";
    ASSERT_TRUE(fs::exists(file));
    // Compared for equality, so a permission too many for the group or others fails as well as a
    // missing one.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(snapshotFolder()).permissions(), fs::perms::owner_all);
    const auto stored = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(stored.at("id"), first);
    // With this minimum notes.txt, at 600'000 bytes, gets no entry, which leaves the six counted
    // below.
    EXPECT_EQ(stored.at("minimumSize"), 1'000'000);
    EXPECT_EQ(stored.at("entries").size(), 6u);  // root, videos, movie, clip, docs, report

    // Date the first snapshot back, so that it is the older one whatever
    // the clock did between the two saves (dates keep whole seconds).
    auto redated = nlohmann::json::parse(readFile(file));
    redated["createdAt"] = "2020-01-01T00:00:00Z";
    // Overwrites the stored file under the same name, so the id and the file name still agree.
    temp.write("xdg/Tarnwick/Snapshots/" + first + ".json", redated.dump());

    // Grow the tree by 20 MB and save again, as JSON.
    temp.writeSize("home/tree/videos/new.mkv", 20'000'000);
    outcome = run({"snapshot", "save", tree, "--json"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto second = nlohmann::json::parse(outcome.out);
    // Fixes the number of keys, so a key added to this output has to be noted here.
    EXPECT_EQ(second.size(), 9u);
    EXPECT_EQ(second.at("version"), 1);
    EXPECT_EQ(second.at("rootPath"), tree);
    // The four original files and the new one. Files below the minimum for an entry are counted
    // too.
    EXPECT_EQ(second.at("totalFiles"), 5);
    const std::string secondId = second.at("id");

    outcome = run({"snapshot", "list"});
    const auto listed = linesOf(outcome.out);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_THAT(
        listed[0],
        MatchesRegex(secondId + "  [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z  .*  " +
                     tree));
    EXPECT_THAT(listed[1], ::testing::StartsWith(first + "  "));

    // The expected growth is the new file's blocks alone, which holds as long as the videos folder
    // needs no further block for one more name.
    const std::int64_t grown = allocatedBytes(tree + "/videos/new.mkv");
    // The same growth is reported for the file and for each folder above it, from the root down.
    // The root has no relative path and prints as "(root)". The total counts the growth once, not
    // three times.
    const std::string expectedDiff =
        "Before " + first + "  " + tree + "\n" + "After " + secondId + "  " + tree + "\n" +
        "Changes of at least 10 MB (allocated size):\n" + "+" + bytes(grown) + "  grew  (root)\n" +
        "+" + bytes(grown) + "  grew  videos\n" + "+" + bytes(grown) + "  added  videos/new.mkv\n" +
        "Total change: +" + bytes(grown) + "\n";
    // By keyword, by full id, and by unique prefixes in lower case.
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"previous", "latest"},
             {first, secondId},
             {first.substr(0, 8), secondId.substr(0, 13)}}) {
        // Lower case is applied to the first reference alone; the second is passed as stored. The
        // prefixes are the first group of one id, 8 characters, and the first two groups of the
        // other with their hyphen, 13 characters.
        std::string lowerBefore = before;
        for (char& c : lowerBefore)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        outcome = run({"snapshot", "diff", lowerBefore, after});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, expectedDiff) << before;
    }

    const auto json =
        nlohmann::json::parse(run({"snapshot", "diff", "previous", "latest", "--json"}).out);
    EXPECT_EQ(json.at("totalChange"), grown);
    // The root's path is empty in JSON; "(root)" belongs to the text form.
    EXPECT_EQ(json.at("changes").at(0).at("path"), "");
    // Entry 2 is videos/new.mkv, in the order of the text above. It lies inside folders that are
    // listed before it, so its growth is already part of theirs.
    EXPECT_EQ(json.at("changes").at(2).at("isNested"), true);
}

TEST_F(EndToEnd, SnapshotReferencesThatDoNotResolve) {
    // With an empty store the message says so, and does not blame the reference that was given.
    Outcome outcome = run({"snapshot", "diff", "latest", "previous"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "No snapshots are stored.\n");

    ASSERT_EQ(run({"snapshot", "save", tree}).exitCode, 0);
    // The keywords are accepted in mixed case. With a single snapshot "latest" has something to
    // stand for but "previous" does not, and that gets a message of its own.
    outcome = run({"snapshot", "diff", "LATEST", "Previous"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "There is no previous snapshot. `previous` is the second newest, so at least two "
              "snapshots have to be stored.\n");

    outcome = run({"snapshot", "diff", "", "latest"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "No snapshot matches ''.\n");

    // Two hand-made snapshots whose ids share the prefix "abcd".
    const std::string body = readFile(fs::directory_iterator(snapshotFolder())->path());
    // Both copies keep the content of the one snapshot saved above and differ just in the id,
    // which is also the file name.
    for (const char* id :
         {"ABCD0000-0000-4000-8000-000000000001", "ABCD0000-0000-4000-8000-000000000002"}) {
        auto object = nlohmann::json::parse(body);
        object["id"] = id;
        temp.write("xdg/Tarnwick/Snapshots/" + std::string(id) + ".json", object.dump());
    }
    // A prefix that fits several snapshots is refused and not settled by date. The message lists
    // the candidates so that the user can type more of the id.
    outcome = run({"snapshot", "diff", "abcd", "latest"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "Snapshot prefix 'abcd' matches more than one snapshot: "
              "ABCD0000-0000-4000-8000-000000000001, ABCD0000-0000-4000-8000-000000000002.\n");
    // A full id is unique although its beginning is shared, and either case is accepted. The two
    // copies describe the same tree, so the comparison succeeds and finds nothing to report.
    outcome = run({"snapshot", "diff", "ABCD0000-0000-4000-8000-000000000002",
                   "abcd0000-0000-4000-8000-000000000001"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("No changes of at least 10 MB.\n"));
}

TEST_F(EndToEnd, SnapshotSaveOfAMissingPathStoresNothing) {
    const std::string missing = temp.path() + "/missing";
    const Outcome outcome = run({"snapshot", "save", missing});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, missing + " does not exist.\n");
    // The folder itself may have been created before the scan failed. What matters is that no file
    // was left in it.
    EXPECT_FALSE(fs::exists(snapshotFolder()) && !fs::is_empty(snapshotFolder()));
}

TEST_F(EndToEnd, SnapshotsLiveUnderTheHomeFolderWithoutXdgDataHome) {
    // Passing false leaves XDG_DATA_HOME unset, and the program falls back to .local/share in the
    // home folder, the default of the XDG base directory rules.
    ASSERT_EQ(run({"snapshot", "save", tree}, false).exitCode, 0);
    const std::string folder = home + "/.local/share/Tarnwick/Snapshots";
    ASSERT_TRUE(fs::is_directory(folder));
    // Counts whatever is in the folder, so a temporary file left behind by the save would fail
    // this too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(linesOf(run({"snapshot", "list"}, false).out).size(), 1u);
}

TEST_F(EndToEnd, SnapshotListSkipsWhatIsNotASnapshot) {
    ASSERT_EQ(run({"snapshot", "save", tree}).exitCode, 0);
    // Matches by name but has no writer, so opening it in the ordinary way would hang the listing.
    temp.fifo("xdg/Tarnwick/Snapshots/pipe.json");
    // Also named like a snapshot, but reading through the link would never reach an end.
    temp.symlink("/dev/zero", "xdg/Tarnwick/Snapshots/zero.json");
    // Valid JSON that is still no snapshot: the id is a number and the other fields are absent.
    temp.write("xdg/Tarnwick/Snapshots/bad.json", "{\"id\": 1}");
    temp.write("xdg/Tarnwick/Snapshots/notes.txt", "not a snapshot");
    const Outcome outcome = run({"snapshot", "list"});
    // One unreadable entry must not cost the user the rest of the list, so the command succeeds
    // and shows the real snapshot.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], MatchesRegex(std::string(kUuidPattern) + "  .*  " + tree));
    const Outcome json = run({"snapshot", "list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out).at("entries").size(), 1u);
}

TEST_F(EndToEnd, AnUnusableSnapshotFolderIsARuntimeFailure) {
    // A plain file takes the place of the parent folder, so creating the snapshot folder below it
    // fails with ENOTDIR. Even a listing needs that folder, and the failure must not pass for an
    // empty store, which would print "No snapshots." and exit with 0.
    temp.write("xdg/Tarnwick", "a file where the folder should be");
    const Outcome outcome = run({"snapshot", "list"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "The snapshot folder " + snapshotFolder() +
                               " could not be created: Not a directory.\n");
}

}  // namespace
}  // namespace tarnwick
