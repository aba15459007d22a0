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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/JobWait.h"
#include "Support/TempDir.h"
#include "TarnwickCLIKit/CLICommand.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::TempDir;

struct Outcome {
    int exitCode = -1;  // -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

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
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

std::string bytes(std::int64_t count) {
    return ByteFormatter::string(count, "0 bytes");
}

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
        temp.writeSize("home/tree/notes.txt", 600'000);
        tree = home + "/tree";
    }

    // Runs the program with `arguments` in a clean environment (HOME and, when
    // `withXdg`, XDG_DATA_HOME in the temporary folder) and collects its exit,
    // standard output and standard error. `stdoutFd`, when given, becomes its
    // standard output instead of a file.
    Outcome run(const std::vector<std::string>& arguments, bool withXdg = true,
                const std::string& workingDirectory = "", int stdoutFd = -1) {
        const std::string outPath = temp.path() + "/stdout.txt";
        const std::string errPath = temp.path() + "/stderr.txt";
        std::vector<std::string> environment = {"HOME=" + home, "LC_ALL=C"};
        if (withXdg) environment.push_back("XDG_DATA_HOME=" + xdg);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }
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
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (!workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        pid_t pid = 0;
        const int spawned =
            ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            ADD_FAILURE() << "could not start " << argv[0];
            return outcome;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        if (stdoutFd < 0) outcome.out = readFile(outPath);
        outcome.err = readFile(errPath);
        return outcome;
    }

    std::string snapshotFolder() const { return xdg + "/Tarnwick/Snapshots"; }

    TempDir temp;
    std::string home;
    std::string xdg;
    std::string tree;
};

// ---------------------------------------------------------------------------
// Usage

TEST_F(EndToEnd, EveryUsageErrorExitsTwoWithItsMessage) {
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
        const Outcome outcome = run({help});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, kCLIUsageText);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(EndToEnd, AClosedPipeEndsWithExitCodeOneNotASignal) {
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
    for (int i = 0; i < 400; ++i) temp.writeSize("home/many/file-" + std::to_string(i) + ".dat", i);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    const int capacity = ::fcntl(pipeEnds[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::string received;
    bool foundFull = false;
    std::thread reader([&] {
        // Read only once the pipe is full, so that the program finds it full
        // (its output is several times the pipe's size).
        foundFull = testing::waitUntil([&] {
            int held = 0;
            return ::ioctl(pipeEnds[0], FIONREAD, &held) == 0 && held >= capacity;
        });
        char buffer[1024];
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
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_TRUE(foundFull) << "the pipe never filled";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = linesOf(received);
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines.front(), "399 bytes  0.5%  file-399.dat");
    EXPECT_EQ(lines.back(), "80 KB  total");
}

// ---------------------------------------------------------------------------
// Scan

TEST_F(EndToEnd, ScanPrintsTheHumanListing) {
    Outcome outcome = run({"scan", tree, "--size-mode", "apparent"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "4 MB  60.6%  videos\n"
              "2 MB  30.3%  docs\n"
              "600 KB  9.1%  notes.txt\n"
              "7 MB  total\n");

    outcome = run({"scan", tree, "--size-mode=apparent", "--depth", "2"});
    EXPECT_EQ(outcome.out,
              "4 MB  60.6%  videos\n"
              "3 MB  75.0%    movie.mp4\n"
              "1 MB  25.0%    clip.mov\n"
              "2 MB  30.3%  docs\n"
              "2 MB  100.0%    report.pdf\n"
              "600 KB  9.1%  notes.txt\n"
              "7 MB  total\n");

    outcome = run({"scan", tree, "--size-mode", "apparent", "--depth", "2", "--top", "1"});
    EXPECT_EQ(outcome.out, "4 MB  60.6%  videos\n3 MB  75.0%    movie.mp4\n7 MB  total\n");

    outcome = run({"scan", tree, "--size-mode", "apparent", "--depth", "0"});
    EXPECT_EQ(outcome.out, "7 MB  total\n");
}

TEST_F(EndToEnd, ScanSelectsAndTotalsByTheSizeMode) {
    const std::int64_t movie = allocatedBytes(tree + "/videos/movie.mp4");
    const std::int64_t clip = allocatedBytes(tree + "/videos/clip.mov");
    const std::int64_t report = allocatedBytes(tree + "/docs/report.pdf");
    const std::int64_t notes = allocatedBytes(tree + "/notes.txt");
    const std::int64_t total = movie + clip + report + notes;
    const auto share = [](std::int64_t part, std::int64_t whole) {
        return ByteFormatter::percent(static_cast<double>(part) / static_cast<double>(whole), 1);
    };
    const std::string expected = bytes(movie + clip) + "  " + share(movie + clip, total) +
                                 "  videos\n" + bytes(report) + "  " + share(report, total) +
                                 "  docs\n" + bytes(notes) + "  " + share(notes, total) +
                                 "  notes.txt\n" + bytes(total) + "  total\n";
    // Allocated is the default; on a file system without shared blocks the
    // reclaimable size is the allocated one.
    EXPECT_EQ(run({"scan", tree}).out, expected);
    EXPECT_EQ(run({"scan", tree, "--size-mode", "reclaimable"}).out, expected);
}

TEST_F(EndToEnd, ScanWritesJsonAndCsv) {
    const std::int64_t movie = allocatedBytes(tree + "/videos/movie.mp4");
    const std::int64_t clip = allocatedBytes(tree + "/videos/clip.mov");
    const std::int64_t report = allocatedBytes(tree + "/docs/report.pdf");
    const std::int64_t notes = allocatedBytes(tree + "/notes.txt");
    const std::int64_t total = movie + clip + report + notes;

    const Outcome json = run({"scan", tree, "--json", "--size-mode", "apparent", "--top", "2"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    EXPECT_THAT(json.out,
                ::testing::StartsWith("{\n  \"children\": [\n    {\n      \"allocatedSize\": "));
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
                                        {"allocatedSize", movie + clip},
                                        {"reclaimableSize", movie + clip},
                                        {"share", 4'000'000.0 / 6'600'000.0}},
                                       {{"name", "docs"},
                                        {"path", tree + "/docs"},
                                        {"isDirectory", true},
                                        {"size", 2'000'000},
                                        {"allocatedSize", report},
                                        {"reclaimableSize", report},
                                        {"share", 2'000'000.0 / 6'600'000.0}}}}};
    EXPECT_EQ(nlohmann::json::parse(json.out), expected);

    const Outcome csv =
        run({"scan", tree, "--csv", "--size-mode", "apparent", "--depth", "2", "--top", "1"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n"
              "videos," +
                  tree + "/videos,true,4000000," + std::to_string(movie + clip) + "," +
                  std::to_string(movie + clip) +
                  ",0.6060606060606061\n"
                  "movie.mp4," +
                  tree + "/videos/movie.mp4,false,3000000," + std::to_string(movie) + "," +
                  std::to_string(movie) + ",0.75\n");
}

TEST_F(EndToEnd, ScanShowsHostileNamesSafely) {
    temp.writeSize("home/tree/\x1b]0;pwned\x07\xff.txt", 10);
    const Outcome outcome = run({"scan", tree, "--top", "10"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos);
    EXPECT_THAT(outcome.out, HasSubstr("\\x1B]0;pwned\\x07\xEF\xBF\xBD.txt\n"));
    const Outcome json = run({"scan", tree, "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(nlohmann::json::accept(json.out));
}

TEST_F(EndToEnd, ScanFailsForMissingAndNonFolderRoots) {
    const std::string missing = temp.path() + "/missing";
    Outcome outcome = run({"scan", missing});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, missing + " does not exist.\n");

    outcome = run({"scan", tree + "/notes.txt", "--json"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, tree + "/notes.txt is not a folder.\n");
}

TEST_F(EndToEnd, ScanExpandsTheHomeFolderAndRelativePaths) {
    const std::string expected = run({"scan", tree}).out;
    EXPECT_EQ(run({"scan", "~/tree"}).out, expected);
    EXPECT_EQ(run({"scan", "tree"}, true, home).out, expected);
    EXPECT_EQ(run({"scan", "./videos/.."}, true, tree).out, expected);
    const Outcome wholeHome = run({"scan", "~", "--size-mode", "apparent"});
    EXPECT_EQ(wholeHome.exitCode, 0);
    EXPECT_EQ(wholeHome.out, "7 MB  100.0%  tree\n7 MB  total\n");
}

// ---------------------------------------------------------------------------
// Snapshots

const char* const kUuidPattern =
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}";

TEST_F(EndToEnd, SnapshotSaveListAndDiff) {
    Outcome outcome = run({"snapshot", "list"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "No snapshots.\n");
    EXPECT_EQ(nlohmann::json::parse(run({"snapshot", "list", "--json"}).out),
              (nlohmann::json{{"entries", nlohmann::json::array()}, {"version", 1}}));

    const std::int64_t total =
        allocatedBytes(tree + "/videos/movie.mp4") + allocatedBytes(tree + "/videos/clip.mov") +
        allocatedBytes(tree + "/docs/report.pdf") + allocatedBytes(tree + "/notes.txt");
    outcome = run({"snapshot", "save", tree});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto saved = linesOf(outcome.out);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_THAT(saved[0], MatchesRegex(std::string("Saved snapshot ") + kUuidPattern));
    EXPECT_EQ(saved[1], tree);
    EXPECT_EQ(saved[2], bytes(total) + " on disk");
    const std::string first = saved[0].substr(15);

    // The file: named by the id, private, in a private folder.
    const std::string file = snapshotFolder() + "/" + first + ".json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(snapshotFolder()).permissions(), fs::perms::owner_all);
    const auto stored = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(stored.at("id"), first);
    EXPECT_EQ(stored.at("minimumSize"), 1'000'000);
    EXPECT_EQ(stored.at("entries").size(), 6u);  // root, videos, movie, clip, docs, report

    // Date the first snapshot back, so that it is the older one whatever
    // the clock did between the two saves (dates keep whole seconds).
    auto redated = nlohmann::json::parse(readFile(file));
    redated["createdAt"] = "2020-01-01T00:00:00Z";
    temp.write("xdg/Tarnwick/Snapshots/" + first + ".json", redated.dump());

    // Grow the tree by 20 MB and save again, as JSON.
    temp.writeSize("home/tree/videos/new.mkv", 20'000'000);
    outcome = run({"snapshot", "save", tree, "--json"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto second = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(second.size(), 9u);
    EXPECT_EQ(second.at("version"), 1);
    EXPECT_EQ(second.at("rootPath"), tree);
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

    const std::int64_t grown = allocatedBytes(tree + "/videos/new.mkv");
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
    EXPECT_EQ(json.at("changes").at(0).at("path"), "");
    EXPECT_EQ(json.at("changes").at(2).at("isNested"), true);
}

TEST_F(EndToEnd, SnapshotReferencesThatDoNotResolve) {
    Outcome outcome = run({"snapshot", "diff", "latest", "previous"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "No snapshots are stored.\n");

    ASSERT_EQ(run({"snapshot", "save", tree}).exitCode, 0);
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
    for (const char* id :
         {"ABCD0000-0000-4000-8000-000000000001", "ABCD0000-0000-4000-8000-000000000002"}) {
        auto object = nlohmann::json::parse(body);
        object["id"] = id;
        temp.write("xdg/Tarnwick/Snapshots/" + std::string(id) + ".json", object.dump());
    }
    outcome = run({"snapshot", "diff", "abcd", "latest"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "Snapshot prefix 'abcd' matches more than one snapshot: "
              "ABCD0000-0000-4000-8000-000000000001, ABCD0000-0000-4000-8000-000000000002.\n");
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
    EXPECT_FALSE(fs::exists(snapshotFolder()) && !fs::is_empty(snapshotFolder()));
}

TEST_F(EndToEnd, SnapshotsLiveUnderTheHomeFolderWithoutXdgDataHome) {
    ASSERT_EQ(run({"snapshot", "save", tree}, false).exitCode, 0);
    const std::string folder = home + "/.local/share/Tarnwick/Snapshots";
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(linesOf(run({"snapshot", "list"}, false).out).size(), 1u);
}

TEST_F(EndToEnd, SnapshotListSkipsWhatIsNotASnapshot) {
    ASSERT_EQ(run({"snapshot", "save", tree}).exitCode, 0);
    temp.fifo("xdg/Tarnwick/Snapshots/pipe.json");
    temp.symlink("/dev/zero", "xdg/Tarnwick/Snapshots/zero.json");
    temp.write("xdg/Tarnwick/Snapshots/bad.json", "{\"id\": 1}");
    temp.write("xdg/Tarnwick/Snapshots/notes.txt", "not a snapshot");
    const Outcome outcome = run({"snapshot", "list"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], MatchesRegex(std::string(kUuidPattern) + "  .*  " + tree));
    const Outcome json = run({"snapshot", "list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out).at("entries").size(), 1u);
}

TEST_F(EndToEnd, AnUnusableSnapshotFolderIsARuntimeFailure) {
    temp.write("xdg/Tarnwick", "a file where the folder should be");
    const Outcome outcome = run({"snapshot", "list"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "The snapshot folder " + snapshotFolder() +
                               " could not be created: Not a directory.\n");
}

}  // namespace
}  // namespace tarnwick
