/*
 * Places a symbolic link to the command-line tool, trying the cheapest way first. A
 * CommandLineToolLocation says which tool and which link path; install() then checks in turn
 * whether the tool exists, whether the link is already right, whether the path may be replaced and
 * whether the folder is writable, and only after that asks for administrator rights. Each way out
 * is a text for the user, and failure texts carry a command to paste. installInBackground() wraps
 * the same blocking call in a thread.
 */
#include "Tarnwick/Services/CommandLineToolInstaller.h"

#include <QPointer>

#include <cmath>
#include <thread>
#include <limits>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/Process.h"
#include "TarnwickCore/Platform/SymbolicLinks.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

const char* const kMakeFolderAndLinkShell = "/bin/sh";
// $1 is the folder, $2 the tool and $3 the link. `&&` keeps ln from running when the folder could
// not be made, and `exec` makes ln's exit status that of the whole run. `-T` treats $3 as the link
// itself even if it leads to a folder, and `--` keeps a path that starts with a dash from being
// read as an option.
const char* const kMakeFolderAndLinkScript = "/bin/mkdir -p -- \"$1\" && exec /bin/ln -sfT -- \"$2\" \"$3\"";

const char* const kToolUnavailableExplanation =
    "This build does not include the command-line tool, so Install is off. The packaged app carries it "
    "beside the application as tarnwick-cli. Development builds and test runs have no tool there.";

namespace {

// Inside single quotes the shell takes every character literally except the quote itself, so that
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The part before the last slash: /usr/local/bin/tarnwick gives /usr/local/bin, /tarnwick gives /
// and a bare name gives the current folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Judged by the name of the link's target alone, so a link left behind by a moved or deleted copy
// still counts as ours and can be replaced.
bool isOurLink(const platform::PathEntry& entry) {
    return entry.kind == platform::PathEntry::Kind::symbolicLink && PathUtil::lastComponent(entry.linkTarget) == "tarnwick-cli";
}

std::string installed(const CommandLineToolLocation& location, bool privileged) {
    return "Installed " + location.symlinkPath + (privileged ? " with administrator privileges" : "") +
           ". Open a new terminal window and run tarnwick.";
}

// The line to paste: the folder made first when it is missing, so that the
// line works as it stands.
std::string failure(const CommandLineToolLocation& location, const std::string& reason, bool needsAdministrator,
                    bool folderMissing = false) {
    const std::string sudo = needsAdministrator ? "sudo " : "";
    std::string line = sudo + location.symlinkCommand().value_or("");
    // With sudo, both halves need their own prefix, because `sudo` covers only the command up to
    // `&&`.
    if (folderMissing) line = sudo + "mkdir -p " + quoted(folderOf(location.symlinkPath)) + " && " + line;
    return "Could not install the symlink (" + reason + "). Paste this into Terminal:\n" + line;
}

}  // namespace

CommandLineToolLocation CommandLineToolLocation::forTool(std::string toolPath, std::string symlinkPath) {
    CommandLineToolLocation location;
    // Must come before the move below, which leaves toolPath unspecified.
    location.isBundled = platform::isExecutableFile(toolPath);
    location.bundledToolPath = std::move(toolPath);
    location.symlinkPath = std::move(symlinkPath);
    if (!location.isBundled) location.unavailableExplanation = kToolUnavailableExplanation;
    return location;
}

CommandLineToolLocation CommandLineToolLocation::beside(const std::string& applicationFolder) {
    // Installed, the tool lies beside the application; in the build tree, in
    // its own folder beside the application's.
    const std::string installedTool = applicationFolder + "/tarnwick-cli";
    const std::string builtTool = standardizedPath(applicationFolder + "/../tarnwick-cli/tarnwick-cli");
    // The installed tool wins when both are there. When neither is, the result names the installed
    // path and carries the explanation.
    if (!platform::isExecutableFile(installedTool) && platform::isExecutableFile(builtTool)) return forTool(builtTool);
    return forTool(installedTool);
}

std::optional<std::string> CommandLineToolLocation::symlinkCommand() const {
    if (!isBundled) return std::nullopt;
    return "ln -sf " + quoted(bundledToolPath) + " " + quoted(symlinkPath);
}

bool PkexecRunner::isAvailable() const { return platform::isExecutableFile(kPath); }

std::optional<CommandResult> PkexecRunner::run(const std::vector<std::string>& arguments) {
    return Shell::run(kPath, arguments, std::numeric_limits<double>::infinity());
}

CommandLineToolInstaller::CommandLineToolInstaller(std::shared_ptr<PrivilegedRunner> runner)
    : runner_(std::move(runner)) {}

std::string CommandLineToolInstaller::install(const CommandLineToolLocation& location) const {
    if (!location.isBundled || !location.symlinkCommand()) {
        return location.unavailableExplanation.value_or(kToolUnavailableExplanation);
    }
    const std::string folder = folderOf(location.symlinkPath);
    const bool writable = platform::isWritableDirectory(folder);

    const platform::PathEntry existing = platform::examinePath(location.symlinkPath);
    // Both sides are resolved, so a relative link or one that passes through other links also
    // counts as done. The kind is checked first, because the tool itself lying at this path is no
    // link.
    if (existing.kind == platform::PathEntry::Kind::symbolicLink &&
        canonicalPath(location.symlinkPath) == canonicalPath(location.bundledToolPath)) {
        return installed(location, false);
    }
    // Only a link of ours (an older copy's, or make install's relative one)
    // may be replaced; anything else is the user's.
    if (existing.kind != platform::PathEntry::Kind::missing && !isOurLink(existing)) {
        // No hint about a missing folder is needed here: something lies at the link path, so its
        // folder exists.
        return failure(location, location.symlinkPath + " already exists and is not Tarnwick's link", !writable);
    }

    if (writable) {
        const int error = platform::replaceWithSymbolicLink(location.bundledToolPath, location.symlinkPath);
        if (error == 0) return installed(location, false);
        return failure(location, platform::errorText(error), false);
    }

    // Tells a folder that is absent from one that is merely read-only; this decides both the
    // privileged command and the line to paste.
    const bool folderMissing = platform::examinePath(folder).kind == platform::PathEntry::Kind::missing;
    if (!runner_ || !runner_->isAvailable()) {
        return failure(location, "pkexec is not installed", true, folderMissing);
    }
    // Answers the reason for a failure, or nothing on success.
    auto privileged = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        const auto result = runner_->run(arguments);
        if (!result) return std::string("pkexec is not installed");
        if (result->succeeded()) return std::nullopt;
        // Both streams are joined, since the reason may be on either. If they hold only blanks, a
        // general sentence stands in, so the parentheses in the failure text are never empty.
        std::string output = trimmed(result->standardOutput + "\n" + result->standardError);
        if (output.empty()) output = "administrator privileges were not granted";
        return output;
    };
    // One password prompt: a missing folder is made by the same privileged
    // run, whose fixed script takes the paths as its arguments, never as
    // part of its text.
    std::vector<std::string> arguments = {"/bin/ln", "-sfT", "--", location.bundledToolPath, location.symlinkPath};
    if (folderMissing) {
        // The argument after the script becomes $0, so "tarnwick-link" fills that place and the
        // folder lands in $1.
        arguments = {kMakeFolderAndLinkShell, "-c", kMakeFolderAndLinkScript, "tarnwick-link", folder,
                     location.bundledToolPath, location.symlinkPath};
    }
    if (auto reason = privileged(std::move(arguments))) return failure(location, *reason, true, folderMissing);
    return installed(location, true);
}

void CommandLineToolInstaller::installInBackground(const CommandLineToolLocation& location, QObject* context,
                                                   std::function<void(std::string)> done) const {
    // The detached thread may outlive the caller's objects, so it holds copies of the installer
    // and the location. The copied installer shares the runner, which therefore lives at least
    // until the run ends.
    std::thread([installer = *this, location, target = QPointer<QObject>(context), done = std::move(done)] {
        std::string text = installer.install(location);
        if (!target) return;
        QMetaObject::invokeMethod(target.data(), [target, text = std::move(text), done] {
            if (target) done(text);
        }, Qt::QueuedConnection);
    }).detach();
}

}  // namespace tarnwick
