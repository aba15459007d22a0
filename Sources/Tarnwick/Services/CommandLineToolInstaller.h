// CommandLineToolInstaller: makes the command-line tool available as
// "/usr/local/bin/tarnwick", a symbolic link to the tarnwick-cli installed
// beside the application; in-process when the folder is writable, otherwise
// through pkexec with an argument vector. Only Tarnwick's own link is ever
// replaced.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/System/Shell.h"

namespace tarnwick {

// The tool and where its link goes. Plain value.
struct CommandLineToolLocation {
    static constexpr const char* kDefaultSymlinkPath = "/usr/local/bin/tarnwick";

    std::string bundledToolPath;
    bool isBundled = false;
    std::string symlinkPath = kDefaultSymlinkPath;
    std::optional<std::string> unavailableExplanation;

    bool operator==(const CommandLineToolLocation&) const = default;

    // The location of the tool at `toolPath`: bundled when an executable file
    // is there, else with the explanation.
    static CommandLineToolLocation forTool(std::string toolPath, std::string symlinkPath = kDefaultSymlinkPath);
    // The tool beside the running program (`applicationFolder` + "/tarnwick-cli"),
    // or, where none is there, the build tree's ("../tarnwick-cli/tarnwick-cli"
    // from `applicationFolder`).
    static CommandLineToolLocation beside(const std::string& applicationFolder);

    // "ln -sf '<tool>' '<link>'" with each path single-quoted ("'" written
    // as '\''); absent when the tool is not bundled.
    std::optional<std::string> symlinkCommand() const;
};

// The explanation of a build without the tool.
extern const char* const kToolUnavailableExplanation;
// The privileged run that makes a missing link folder and the link at one
// password prompt: `kMakeFolderAndLinkShell -c kMakeFolderAndLinkScript
// tarnwick-link <folder> <tool> <link>`. The script is fixed; the paths reach
// it only as its positional arguments.
extern const char* const kMakeFolderAndLinkShell;
extern const char* const kMakeFolderAndLinkScript;

// Runs a program with administrator rights. Any thread; blocks until it ends.
class PrivilegedRunner {
  public:
    virtual ~PrivilegedRunner() = default;
    // Whether the runner can be used at all (pkexec is installed).
    virtual bool isAvailable() const = 0;
    // Runs `arguments` (the program first) as administrator; absent when it
    // could not be started.
    virtual std::optional<CommandResult> run(const std::vector<std::string>& arguments) = 0;
};

// The runner over /usr/bin/pkexec (Shell::run, no shell, no time-out: the
// password prompt waits for the user).
class PkexecRunner final : public PrivilegedRunner {
  public:
    static constexpr const char* kPath = "/usr/bin/pkexec";
    bool isAvailable() const override;
    std::optional<CommandResult> run(const std::vector<std::string>& arguments) override;
};

class CommandLineToolInstaller {
  public:
    explicit CommandLineToolInstaller(std::shared_ptr<PrivilegedRunner> runner = std::make_shared<PkexecRunner>());

    // Installs the link and answers the text to show; never fails. Blocks
    // (the password prompt included): call it off the GUI thread.
    // - No tool: the explanation; nothing runs.
    // - A link already resolving to this tool: success; nothing runs.
    // - Something at the link path that is not a link whose target ends in
    //   "tarnwick-cli": left untouched, with the failure text.
    // - A writable folder: the link made in-process (atomic rename).
    // - Otherwise one pkexec run: "/bin/ln -sfT -- <tool> <link>", or, when
    //   the folder is missing, the fixed script that makes it and the link.
    // Failure texts end with the command to paste, starting with "sudo " when
    // the folder is not the user's to write, and making a missing folder
    // first.
    std::string install(const CommandLineToolLocation& location) const;
    // `install` on a thread of its own (a password prompt may wait long, so
    // not in a shared pool); `done` receives the text on `context`'s thread,
    // and is dropped when `context` is gone by then.
    void installInBackground(const CommandLineToolLocation& location, QObject* context,
                             std::function<void(std::string)> done) const;

  private:
    std::shared_ptr<PrivilegedRunner> runner_;
};

}  // namespace tarnwick
