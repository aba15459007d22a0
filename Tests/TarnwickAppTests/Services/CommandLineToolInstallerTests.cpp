// Installing the command-line link, in temporary folders with a fake
// privileged runner: the in-process link, replacing only Tarnwick's own link,
// and the pkexec argument vectors.

#include "Tarnwick/Services/CommandLineToolInstaller.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/RunAsNobody.h"
#include "Support/TempDir.h"

namespace tarnwick::testing {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the privileged step: it records each argument vector and returns a prepared
// answer. An untouched answer counts as success in these tests. run() doesn't look at available,
// so a call made while the runner is unavailable would still show up in calls.
class FakeRunner final : public PrivilegedRunner {
  public:
    bool available = true;
    CommandResult answer;
    std::vector<std::vector<std::string>> calls;
    bool isAvailable() const override { return available; }
    std::optional<CommandResult> run(const std::vector<std::string>& arguments) override {
        calls.push_back(arguments);
        return answer;
    }
};

// Reads the link itself without following it. readlink adds no terminating zero, so the string is
// built from the returned length. A missing path or one that is not a link gives an empty string.
std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Each test gets a fresh temporary folder with an executable tool in app and an empty, writable
// bin. link names a path in bin that doesn't exist yet, so a test that needs something there
// creates it first.
class CommandLineToolInstallerTest : public ::testing::Test {
  protected:
    CommandLineToolInstallerTest() {
        dir.write("app/tarnwick-cli", "#!/bin/sh\n");
        ::chmod((dir / "app/tarnwick-cli").c_str(), 0755);
        dir.mkdir("bin");
        tool = dir / "app/tarnwick-cli";
        link = dir / "bin/tarnwick";
    }
    std::string install(const std::string& linkPath) {
        return CommandLineToolInstaller(runner).install(CommandLineToolLocation::forTool(tool, linkPath));
    }
    // Builds the command the user is told to paste. With sudo and a missing folder /f it reads:
    // sudo mkdir -p '/f' && sudo ln -sf 'tool' '/f/tarnwick'. sudo is repeated because it covers
    // one command, not the whole line. The paths are put between quotes unescaped, so this helper
    // suits only paths without a single quote.
    std::string pasteLine(const std::string& linkPath, bool sudo, const std::string& missingFolder = {}) {
        const std::string prefix = sudo ? "sudo " : "";
        std::string line = prefix + "ln -sf '" + tool + "' '" + linkPath + "'";
        if (!missingFolder.empty()) line = prefix + "mkdir -p '" + missingFolder + "' && " + line;
        return line;
    }

    TempDir dir;
    std::string tool, link;
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
};

TEST_F(CommandLineToolInstallerTest, WithoutTheToolItExplainsAndRunsNothing) {
    // The folder doesn't exist, so there is no tool to link and no command to offer.
    const auto location = CommandLineToolLocation::beside(dir / "nowhere");
    EXPECT_FALSE(location.isBundled);
    EXPECT_FALSE(location.symlinkCommand());
    EXPECT_EQ(CommandLineToolInstaller(runner).install(location),
              "This build does not include the command-line tool, so Install is off. The packaged app carries it "
              "beside the application as tarnwick-cli. Development builds and test runs have no tool there.");
    EXPECT_TRUE(runner->calls.empty());
    // The same lookup in the fixture's app folder succeeds, which shows that the refusal above
    // comes from the absent tool.
    EXPECT_EQ(CommandLineToolLocation::beside(dir / "app").bundledToolPath, tool);
    EXPECT_TRUE(CommandLineToolLocation::beside(dir / "app").isBundled);
}

TEST_F(CommandLineToolInstallerTest, TheToolIsFoundInstalledAndInTheBuildTree) {
    struct Layout {
        const char* name;
        std::vector<std::string> tools;  // executables made under the case's folder
        std::string expected;            // the tool found, "" for none
    };
    // In the build tree the application's folder is Sources/Tarnwick and the tool's is its
    // neighbour Sources/tarnwick-cli. The third case fills both places to fix their precedence.
    const Layout layouts[] = {
        {"installed: beside the application", {"bin/tarnwick-cli"}, "bin/tarnwick-cli"},
        {"build tree: in its own folder", {"Sources/tarnwick-cli/tarnwick-cli"}, "Sources/tarnwick-cli/tarnwick-cli"},
        {"both: the one beside wins", {"Sources/Tarnwick/tarnwick-cli", "Sources/tarnwick-cli/tarnwick-cli"},
         "Sources/Tarnwick/tarnwick-cli"},
        {"neither", {}, ""},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A root for each case keeps the tools of an earlier layout from being found by a later
        // one.
        const std::string root = dir / ("layout" + std::to_string(n++));
        // The label decides where the application sits: names starting with "installed" use bin,
        // the others Sources/Tarnwick. Changing a label's start therefore changes the case.
        const bool installed = std::string(layout.name).starts_with("installed");
        const std::string application = root + (installed ? "/bin" : "/Sources/Tarnwick");
        // Made even when the case has no tools, so "neither" tests an existing folder with nothing
        // in it.
        std::filesystem::create_directories(application);
        for (const std::string& relative : layout.tools) {
            const std::string path = root + "/" + relative;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The temporary stream closes at the end of this statement, so the file exists by the
            // time its mode is set below.
            std::ofstream(path) << "#!/bin/sh\n";
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        const CommandLineToolLocation location = CommandLineToolLocation::beside(application);
        EXPECT_EQ(location.isBundled, !layout.expected.empty());
        // With no tool found, only isBundled is checked; the path is left open.
        if (!layout.expected.empty()) {
            EXPECT_EQ(location.bundledToolPath, root + "/" + layout.expected);
            // The link still points at a tarnwick-cli.
            EXPECT_EQ(location.symlinkCommand(),
                      "ln -sf '" + root + "/" + layout.expected + "' '/usr/local/bin/tarnwick'");
        }
    }
}

TEST_F(CommandLineToolInstallerTest, AWritableFolderGetsTheLinkInProcess) {
    // The folder can be written by the user, so the link is made directly and the runner stays
    // unused.
    EXPECT_EQ(install(link), "Installed " + link + ". Open a new terminal window and run tarnwick.");
    EXPECT_EQ(linkTarget(link), tool);
    EXPECT_TRUE(runner->calls.empty());
}

TEST_F(CommandLineToolInstallerTest, OurOwnLinksAreRepointedAndAnUpToDateLinkIsKept) {
    // Both old targets end in tarnwick-cli, one as an absolute path in another folder and one as a
    // bare relative name. That is enough for the link to count as Tarnwick's own, even though
    // neither target is the current tool. The old link is removed first in each round because
    // symlink fails on a name that exists.
    for (const char* old : {"/opt/old/Tarnwick/tarnwick-cli", "tarnwick-cli"}) {
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(old, link.c_str()), 0);
        EXPECT_EQ(install(link), "Installed " + link + ". Open a new terminal window and run tarnwick.") << old;
        EXPECT_EQ(linkTarget(link), tool) << old;
    }
    // Already ours and current: nothing runs.
    const std::string lockedLink = dir / "bin/current";
    // This link already leads to the right tool, so the install reports success as usual.
    ASSERT_EQ(::symlink(tool.c_str(), lockedLink.c_str()), 0);
    EXPECT_EQ(install(lockedLink), "Installed " + lockedLink + ". Open a new terminal window and run tarnwick.");
    EXPECT_TRUE(runner->calls.empty());
}

TEST_F(CommandLineToolInstallerTest, AnythingElseAtTheLinkPathIsLeftUntouched) {
    dir.write("bin/file", "user's script\n");
    dir.mkdir("bin/folder");
    dir.mkdir("elsewhere");
    // A link to a folder is the delicate case: following it would put the new link inside
    // elsewhere.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "bin/folderlink").c_str()), 0);
    ASSERT_EQ(::symlink("/usr/bin/other-tool", (dir / "bin/otherlink").c_str()), 0);
    // The refusal is about what is at the path, not about rights, so the line to paste has no
    // sudo.
    for (const char* name : {"file", "folder", "folderlink", "otherlink"}) {
        const std::string path = dir / (std::string("bin/") + name);
        EXPECT_EQ(install(path), "Could not install the symlink (" + path +
                                     " already exists and is not Tarnwick's link). Paste this into Terminal:\n" +
                                     pasteLine(path, false))
            << name;
    }
    EXPECT_EQ(contents(dir / "bin/file"), "user's script\n");
    EXPECT_EQ(linkTarget(dir / "bin/folderlink"), dir / "elsewhere");
    EXPECT_EQ(linkTarget(dir / "bin/otherlink"), "/usr/bin/other-tool");
    // ln given a folder as its destination creates the link inside it, under the source's name.
    // These checks look for such strays in the folder and behind the folder link. lstat is used so
    // that a link would be noticed even if its target were missing.
    struct stat info {};
    EXPECT_NE(::lstat((dir / "bin/folder/tarnwick-cli").c_str(), &info), 0);
    EXPECT_NE(::lstat((dir / "elsewhere/tarnwick-cli").c_str(), &info), 0);
    EXPECT_NE(::lstat((dir / "elsewhere/folderlink").c_str(), &info), 0);
    EXPECT_TRUE(runner->calls.empty());
}

TEST_F(CommandLineToolInstallerTest, AFolderWeCannotWriteGoesThroughPkexecWithArgumentVectors) {
    // Below a regular file nothing can be created, even as root.
    dir.write("plain", "");
    const std::string folder = dir / "plain/bin";
    const std::string target = folder + "/tarnwick";

    // The folder is missing: one privileged run makes it and the link, so
    // the password is asked once; the paths are the script's arguments.
    EXPECT_EQ(install(target),
              "Installed " + target + " with administrator privileges. Open a new terminal window and run tarnwick.");
    ASSERT_EQ(runner->calls.size(), 1u);
    // After -c and the script, sh takes the next word as $0, which is "tarnwick-link" here; the
    // folder, the tool and the link path follow as $1, $2 and $3.
    EXPECT_EQ(runner->calls[0], (std::vector<std::string>{"/bin/sh", "-c", kMakeFolderAndLinkScript, "tarnwick-link",
                                                          folder, tool, target}));

    // Cleared so that the count below covers this install alone.
    runner->calls.clear();
    // Status 126 is reported as privileges not granted. The line to paste then makes the missing
    // folder too, because the refused run did not.
    runner->answer = CommandResult{126, "", ""};
    EXPECT_EQ(install(target), "Could not install the symlink (administrator privileges were not granted). "
                               "Paste this into Terminal:\n" + pasteLine(target, true, folder));
    EXPECT_EQ(runner->calls.size(), 1u);

    // For another failing status the reason is the command's own error text, without its trailing
    // newline.
    runner->answer = CommandResult{1, "", "ln: failed to create symbolic link\n"};
    EXPECT_EQ(install(target), "Could not install the symlink (ln: failed to create symbolic link). "
                               "Paste this into Terminal:\n" + pasteLine(target, true, folder));

    runner->calls.clear();
    // Without a runner nothing is attempted, and the user gets the same line to paste with its own
    // reason.
    runner->available = false;
    EXPECT_EQ(install(target), "Could not install the symlink (pkexec is not installed). "
                               "Paste this into Terminal:\n" + pasteLine(target, true, folder));
    EXPECT_TRUE(runner->calls.empty());
}

// The privileged script makes a missing folder and the link from its
// arguments alone: a path with quotes, spaces and "$" stays one argument.
TEST_F(CommandLineToolInstallerTest, TheFolderAndLinkScriptTakesThePathsAsData) {
    // Two levels are missing here, the oddly named folder and bin below it, so the script has to
    // create parents as well. An expanded $HOME or a split at a space would put the link somewhere
    // else, and the check of target would fail.
    const std::string folder = dir / "new $HOME 'quoted'/bin";
    const std::string target = folder + "/tarnwick";
    // Runs the real script with no shell in between to interpret the arguments, and returns the
    // raw wait status for the macros below.
    const int status = [&] {
        const pid_t child = ::fork();
        // In the child, execl returns only on failure. _exit then ends the process at once,
        // without running the test program's exit handlers a second time, and 127 shows up as a
        // wrong exit status.
        if (child == 0) {
            ::execl("/bin/sh", "/bin/sh", "-c", kMakeFolderAndLinkScript, "tarnwick-link", folder.c_str(),
                    tool.c_str(), target.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int result = -1;
        ::waitpid(child, &result, 0);
        return result;
    }();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(linkTarget(target), tool);
}

TEST_F(CommandLineToolInstallerTest, AnExistingUnwritableFolderNeedsOnlyTheLink) {
    // The folder exists but is not the user's: only the link is asked for.
    dir.mkdir("locked");
    const std::string target = dir / "locked/tarnwick";
    // Mode 0555 lets the folder be listed and entered but not written, which is what sends the
    // install to the runner.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    // Answers the first check that failed, empty when all held.
    const auto checks = [&]() -> std::string {
        const std::string granted = install(target);
        if (granted != "Installed " + target +
                           " with administrator privileges. Open a new terminal window and run tarnwick.")
            return "first install answered: " + granted;
        // -T treats the target as the link's own name even if a folder stands there, -f replaces
        // an existing entry, and -- ends the options so that a path starting with a dash is not
        // read as one.
        const std::vector<std::string> linkOnly{"/bin/ln", "-sfT", "--", tool, target};
        // The whole list of calls is compared, so an extra run fails the check as much as a wrong
        // argument does.
        if (runner->calls != std::vector<std::vector<std::string>>{linkOnly})
            return "the runner was not asked for the link alone (" + std::to_string(runner->calls.size()) + " calls)";
        // The second install is refused. Its line to paste needs sudo but no mkdir, because the
        // folder is there.
        runner->answer = CommandResult{126, "", ""};
        const std::string refused = install(target);
        if (refused != "Could not install the symlink (administrator privileges were not granted). "
                       "Paste this into Terminal:\n" + pasteLine(target, true))
            return "refused install answered: " + refused;
        return "";
    };
    // An ordinary user is held back by the folder's mode, so the checks can run in this process.
    if (::geteuid() != 0) {
        EXPECT_EQ(checks(), "");
        return;
    }
    // Root writes into every folder: the install runs as nobody in a child
    // (the fake runner's calls stay in the child, which reports in words).
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const NobodyRun run = runAsNobody(checks);
    if (!run.dropped) GTEST_SKIP() << "running as root and could not drop privileges to nobody";
    EXPECT_EQ(run.failure, "");
}

TEST_F(CommandLineToolInstallerTest, InstallingInTheBackgroundAnswersOnTheGuiThread) {
    // Created in the test's thread, which is also the one that runs the event loop below; the
    // callback has to arrive there.
    QObject context;
    std::optional<std::string> answer;
    bool onGuiThread = false;
    // The installer is a temporary and is gone after this statement, while the test goes on
    // waiting for the answer.
    CommandLineToolInstaller(runner).installInBackground(CommandLineToolLocation::forTool(tool, link), &context,
                                                         [&](std::string text) {
                                                             // Recorded before answer is set, because a filled
                                                             // answer is what ends the wait.
                                                             onGuiThread = QThread::currentThread() == context.thread();
                                                             answer = std::move(text);
                                                         });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(*answer, "Installed " + link + ". Open a new terminal window and run tarnwick.");
}

TEST_F(CommandLineToolInstallerTest, TheSymlinkCommandQuotesEachPathForTheShell) {
    // Inside single quotes the shell takes double quotes, backslashes and spaces literally, so
    // those paths stand unchanged. A single quote can't be written there: the string is closed, an
    // escaped quote is added and the string is opened again, turning A'B into 'A'\''B'.
    const std::pair<const char*, const char*> table[] = {
        {"/opt/A'B/tarnwick-cli", "ln -sf '/opt/A'\\''B/tarnwick-cli' '/usr/local/bin/tarnwick'"},
        {"/opt/A\"B/tarnwick-cli", "ln -sf '/opt/A\"B/tarnwick-cli' '/usr/local/bin/tarnwick'"},
        {"/opt/A\\B/tarnwick-cli", "ln -sf '/opt/A\\B/tarnwick-cli' '/usr/local/bin/tarnwick'"},
        {"/opt/A B/tarnwick-cli", "ln -sf '/opt/A B/tarnwick-cli' '/usr/local/bin/tarnwick'"},
    };
    for (const auto& [path, command] : table) {
        // The fields are set by hand, so no file is needed; the link path is the default,
        // /usr/local/bin/tarnwick.
        CommandLineToolLocation location;
        location.bundledToolPath = path;
        location.isBundled = true;
        EXPECT_EQ(location.symlinkCommand(), command) << path;
    }
}

}  // namespace
}  // namespace tarnwick::testing
