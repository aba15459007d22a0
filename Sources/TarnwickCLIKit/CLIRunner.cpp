/*
 * Turns a command-line argument list into a result made of an exit code, a text for standard
 * output and a text for standard error; printing and exiting are left to the caller. The arguments
 * are parsed into one command, and a switch on its kind picks the function that carries it out.
 * Those functions reach the disk scanner and the snapshot store through the two callables of the
 * services value, and render what they get as text, JSON or CSV. Errors travel as ready-made
 * results, so a failing step is returned unchanged by whoever called it. Exit codes are 0 for
 * success, 1 for a runtime failure and 2 for arguments that do not parse.
 */
#include "TarnwickCLIKit/CLIRunner.h"

#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCLIKit/CLICommand.h"
#include "TarnwickCLIKit/CLIRender.h"
#include "TarnwickCLIKit/SnapshotReference.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// What every snapshot command uses: the values the application captures with,
// and the comparison the application's default shows.
constexpr int kSnapshotMaxDepth = 4;
constexpr std::int64_t kSnapshotMinimumSize = 1'000'000;
// Used both as the filter given to the comparison and as the figure printed by the text form, so
// the printed sentence and the filter change together.
constexpr std::int64_t kDiffThreshold = 10'000'000;

// Takes the text as it stands: each caller supplies its own final newline.
CLIResult success(std::string text) {
    return CLIResult{0, std::move(text), {}};
}

// A runtime failure: the message as people see it (control characters
// escaped line by line, since it may quote a path), ending in one newline.
CLIResult failure(std::string_view message) {
    std::string text;
    std::size_t start = 0;
    // Splits at line feeds before escaping, because a line feed is itself a control character and
    // would be escaped with the rest. For "a\nb" the first pass appends "a" and a newline and sets
    // the start to 2; the second finds no newline, appends "b" and stops.
    for (;;) {
        const std::size_t newline = message.find('\n', start);
        // When no newline is left, the count is npos minus the start, which is still far larger
        // than the text, and substr cuts it to what remains. A message ending in a newline leaves
        // the start equal to its length, which substr accepts and answers with an empty view.
        text += displayText(message.substr(start, newline - start));
        if (newline == std::string_view::npos) break;
        text += '\n';
        start = newline + 1;
    }
    // A message that already ends in a newline gets no second one, and an empty message becomes a
    // single newline. The empty test must come first, since back() needs at least one character.
    if (text.empty() || text.back() != '\n') text += '\n';
    return CLIResult{1, {}, std::move(text)};
}

// A serializer failure becomes an exit code of 1 with its message on standard error, so no partial
// JSON is ever returned.
CLIResult jsonResult(const nlohmann::json& object) {
    auto text = CLIRender::jsonText(object);
    if (!text) return failure(text.error());
    return success(std::move(*text));
}

std::string byteText(std::int64_t bytes) {
    return ByteFormatter::string(bytes, "0 bytes");
}

// "+" in front of growth; a loss keeps the "-" of the byte text.
std::string signedByteText(std::int64_t bytes) {
    // Zero takes this path too and prints as "0 bytes" without a sign; the plus starts at 1 byte.
    if (bytes < 1) return byteText(bytes);
    std::string text = "+";
    text += byteText(bytes);
    return text;
}

// A leading "~" or "~/..." is the user's home, "~name" or "~name/..." that
// user's home; an unknown user or an unknown home leaves the path as typed.
// A relative result is taken below the current folder.
std::string expandPath(std::string_view typed) {
    std::string path(typed);
    if (typed.starts_with('~')) {
        // For "~name/docs" the slash is at 5, so the user is the 4 characters after the tilde and
        // "docs" is joined to that home. For "~/docs" the slash is at 1, the count is 0 and the
        // empty user selects the current user's home. A lone "~" has no slash and also gives an
        // empty user.
        const std::size_t slash = typed.find('/');
        const std::string_view user =
            typed.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        const auto home = user.empty() ? platform::currentUserHome() : platform::homeOfUser(user);
        if (home) {
            path = slash == std::string_view::npos ? *home
                                                   : PathUtil::join(*home, typed.substr(slash + 1));
        }
    }
    // A tilde path that could not be resolved still starts with "~", so it lands here and is
    // treated as a relative name. If the current folder is unknown, the path stays relative.
    if (!path.starts_with('/')) {
        if (const auto current = platform::currentDirectory())
            path = PathUtil::join(*current, path);
    }
    return path;
}

// Runs the scan service on the typed path; a failure becomes the result.
Result<ScanResult, CLIResult> scanPath(std::string_view typed, const CLIServices& services) {
    auto result = services.scan(expandPath(typed));
    if (!result) return fail(failure(result.error()));
    // Callers dereference the root without testing it, so a scan that succeeded without a tree has
    // to be turned into a failure here.
    if (!result->root) return fail(failure("The scan returned no tree."));
    return std::move(*result);
}

// The store, the summaries of its snapshots, newest first, and the files it
// left out. Listing and resolving a reference need no entries, so none are
// read here.
struct ListedSnapshots {
    // Kept with the summaries so that a comparison loads its snapshots from the same store that
    // listed them.
    std::shared_ptr<SnapshotStore> store;
    std::vector<SnapshotSummary> summaries;
    std::vector<SkippedSnapshotFile> skipped;
};

Result<ListedSnapshots, CLIResult> listedSnapshots(const CLIServices& services) {
    auto store = services.snapshotStore();
    if (!store) return fail(failure(store.error()));
    // The listing is taken before the store is moved into the returned value; after that move the
    // local pointer is empty.
    auto listing = (*store)->listing();
    if (!listing) return fail(failure(listing.error().message));
    return ListedSnapshots{std::move(*store), std::move(listing->snapshots),
                           std::move(listing->skipped)};
}

// One line of standard error per file the listing left out.
std::string skippedText(const std::vector<SkippedSnapshotFile>& skipped) {
    std::string text;
    for (const SkippedSnapshotFile& file : skipped) {
        // The whole sentence is escaped and the newline added afterwards, so a file name
        // containing a line feed still takes one line.
        text += displayText("Skipped " + file.fileName + ": " + file.reason + ".") + "\n";
    }
    return text;
}

// Serves both a full snapshot and a summary, which share these fields but hold their entry count
// differently, hence the separate parameter. The root path goes through the lossy conversion
// because the serializer fails on text that is not UTF-8.
template <typename Snapshot>
nlohmann::json snapshotObject(const Snapshot& snapshot, std::int64_t entryCount) {
    return nlohmann::json{{"id", snapshot.id.text()},
                          {"createdAt", iso8601String(snapshot.createdAt)},
                          {"rootPath", utf8Lossy(snapshot.rootPath)},
                          {"totalSize", snapshot.totalSize},
                          {"totalAllocatedSize", snapshot.totalAllocatedSize},
                          {"totalReclaimableSize", snapshot.totalReclaimableSize},
                          {"totalFiles", snapshot.totalFiles},
                          {"entryCount", entryCount}};
}

nlohmann::json diffObject(const SnapshotDelta& delta) {
    // Created explicitly as an array so that a comparison without changes writes [] and not null.
    nlohmann::json changes = nlohmann::json::array();
    for (const SnapshotDelta::Change& change : delta.changes) {
        changes.push_back(nlohmann::json{{"path", utf8Lossy(change.path)},
                                         {"kind", rawValue(change.kind)},
                                         {"before", change.before},
                                         {"after", change.after},
                                         {"delta", change.delta},
                                         {"isNested", change.isNested}});
    }
    const auto side = [](const ScanSnapshot& snapshot) {
        return nlohmann::json{{"id", snapshot.id.text()},
                              {"rootPath", utf8Lossy(snapshot.rootPath)}};
    };
    // The size mode is a fixed word here and must agree with the mode that diffSnapshots passes to
    // the comparison.
    return nlohmann::json{{"version", 1},
                          {"rootsMatch", delta.rootsMatch},
                          {"sizeMode", "allocated"},
                          {"totalChange", delta.totalChange},
                          {"before", side(delta.before)},
                          {"after", side(delta.after)},
                          {"changes", std::move(changes)}};
}

std::string diffText(const SnapshotDelta& delta) {
    std::string text = "Before " + delta.before.id.text() + "  " +
                       displayText(delta.before.rootPath) + "\n";
    text += "After " + delta.after.id.text() + "  " + displayText(delta.after.rootPath) +
            "\n";
    if (!delta.rootsMatch) text += "These snapshots were captured from different roots.\n";
    const std::string threshold = byteText(kDiffThreshold);
    if (delta.changes.empty()) {
        text += "No changes of at least " + threshold + ".\n";
    } else {
        text += "Changes of at least " + threshold + " (allocated size):\n";
        for (const SnapshotDelta::Change& change : delta.changes) {
            // An empty path prints as "(root)", while the JSON form writes the empty string as it
            // is.
            text += signedByteText(change.delta) + "  " + std::string(rawValue(change.kind)) +
                    "  " +
                    (change.path.empty() ? std::string("(root)")
                                         : displayText(change.path)) +
                    "\n";
        }
    }
    // Printed whether or not any change was listed, and taken from the comparison instead of being
    // summed from the lines above.
    text += "Total change: " + signedByteText(delta.totalChange) + "\n";
    return text;
}

CLIResult scanCommand(const CLIScanRequest& request, const CLIServices& services) {
    auto scanned = scanPath(request.path, services);
    if (!scanned) return scanned.error();
    // The listing holds its own copies of names, paths and sizes, so the renderers below work from
    // it alone and not from the tree.
    const CLIListedScan listed =
        CLIRender::listedScan(*scanned->root, request.sizeMode, request.depth, request.top);
    // Only the JSON form can report an error. The human form leaves the switch and is rendered by
    // the last return.
    switch (request.format) {
        case CLITextFormat::json: {
            auto text = CLIRender::json(listed);
            if (!text) return failure(text.error());
            return success(std::move(*text));
        }
        case CLITextFormat::csv:
            return success(CLIRender::csv(listed));
        case CLITextFormat::human:
            break;
    }
    return success(CLIRender::human(listed));
}

CLIResult saveSnapshot(std::string_view path, bool json, const CLIServices& services) {
    // The scan comes first: a store that cannot be opened is reported after it.
    auto scanned = scanPath(path, services);
    if (!scanned) return scanned.error();
    // The depth and minimum size limit what is captured, so the entry count reported below is that
    // of the captured snapshot, not of the scanned tree.
    const ScanSnapshot snapshot =
        ScanSnapshot::capture(*scanned, kSnapshotMaxDepth, kSnapshotMinimumSize);
    auto store = services.snapshotStore();
    if (!store) return failure(store.error());
    // Returning here on failure means that the id is reported only once the snapshot has been
    // saved.
    if (auto saved = (*store)->save(snapshot); !saved) return failure(saved.error().message);

    if (json) {
        nlohmann::json object =
            snapshotObject(snapshot, static_cast<std::int64_t>(snapshot.entries.size()));
        // Added here and not in snapshotObject, because the list command uses that function for
        // its entries and puts the version on the enclosing object instead.
        object["version"] = 1;
        return jsonResult(object);
    }
    return success("Saved snapshot " + snapshot.id.text() + "\n" +
                   displayText(snapshot.rootPath) + "\n" +
                   byteText(snapshot.totalAllocatedSize) + " on disk\n");
}

CLIResult listSnapshots(bool json, const CLIServices& services) {
    auto listed = listedSnapshots(services);
    if (!listed) return listed.error();
    const std::vector<SnapshotSummary>& summaries = listed->summaries;
    // Collected in one variable instead of being returned from each branch, so that the lines
    // about skipped files can be added once at the end. Skipped files do not change the exit code.
    CLIResult result;
    if (json) {
        // With no snapshots the JSON form still writes an object with an empty array; the sentence
        // "No snapshots." belongs to the text form.
        nlohmann::json entries = nlohmann::json::array();
        for (const SnapshotSummary& summary : summaries)
            entries.push_back(snapshotObject(summary, summary.entryCount));
        result = jsonResult(nlohmann::json{{"version", 1}, {"entries", std::move(entries)}});
    } else if (summaries.empty()) {
        result = success("No snapshots.\n");
    } else {
        std::string text;
        for (const SnapshotSummary& summary : summaries) {
            text += summary.id.text() + "  " + iso8601String(summary.createdAt) + "  " +
                    byteText(summary.totalAllocatedSize) + "  " +
                    displayText(summary.rootPath) + "\n";
        }
        result = success(std::move(text));
    }
    // Whatever the format: standard output stays the listing alone.
    if (result.exitCode == 0) result.standardError += skippedText(listed->skipped);
    return result;
}

CLIResult diffSnapshots(std::string_view before, std::string_view after, bool json,
                        const CLIServices& services) {
    auto listed = listedSnapshots(services);
    if (!listed) return listed.error();
    // Both references are resolved against the same listing, and before either snapshot is loaded,
    // so a bad second reference fails without reading the first snapshot.
    auto beforeSummary = SnapshotReference::resolve(before, listed->summaries);
    if (!beforeSummary) return failure(beforeSummary.error().message());
    auto afterSummary = SnapshotReference::resolve(after, listed->summaries);
    if (!afterSummary) return failure(afterSummary.error().message());
    // Only the two compared snapshots are read in full.
    auto beforeSnapshot = listed->store->load(*beforeSummary);
    if (!beforeSnapshot) return failure(beforeSnapshot.error().message);
    auto afterSnapshot = listed->store->load(*afterSummary);
    if (!afterSnapshot) return failure(afterSnapshot.error().message);
    const SnapshotDelta delta = SnapshotDelta::compare(*beforeSnapshot, *afterSnapshot,
                                                       kDiffThreshold, SizeMode::allocated);
    if (json) return jsonResult(diffObject(delta));
    return success(diffText(delta));
}

CLIResult dispatch(const std::vector<std::string>& arguments, const CLIServices& services) {
    auto parsed = CLIParser::parse(arguments);
    if (!parsed) {
        // Parse errors are built here and not through failure, because they carry exit code 2,
        // which lets a script tell wrong usage from a command that ran and failed.
        std::string message = parsed.error().message;
        if (message.empty() || message.back() != '\n') message += '\n';
        return CLIResult{2, {}, std::move(message)};
    }
    const CLICommand& command = *parsed;
    // Each kind reads only its own fields of the command. Help leaves the switch and prints the
    // usage text as a success, on standard output.
    switch (command.kind) {
        case CLICommand::Kind::scan:
            return scanCommand(command.scanRequest, services);
        case CLICommand::Kind::snapshotSave:
            return saveSnapshot(command.path, command.json, services);
        case CLICommand::Kind::snapshotList:
            return listSnapshots(command.json, services);
        case CLICommand::Kind::snapshotDiff:
            return diffSnapshots(command.before, command.after, command.json, services);
        case CLICommand::Kind::help:
            break;
    }
    return success(std::string(cliUsageText()));
}

}  // namespace

// Neither callable captures anything, so the value can be copied and outlive this call. Every call
// makes its own scanner or opens the store anew.
CLIServices CLIServices::live() {
    CLIServices services;
    services.scan = [](const std::string& path) -> Result<ScanResult, std::string> {
        DiskScanner scanner;
        auto result = scanner.scan(path, ScanOptions::defaults());
        if (!result) {
            // The message quotes the path; show it the way every path is shown.
            ScanError error = result.error();
            error.path = displayText(error.path);
            return fail(error.errorDescription());
        }
        return std::move(*result);
    };
    // The store is opened when a command asks for it, not when the services are built, so scanning
    // and help work without one.
    services.snapshotStore = []() -> Result<std::shared_ptr<SnapshotStore>, std::string> {
        auto store = SnapshotStore::open();
        if (!store) return fail(store.error().message);
        return std::move(*store);
    };
    return services;
}

namespace CLIRunner {

// Turns whatever a command throws into an ordinary failure with exit code 1. The services come
// from the caller, so the commands can be run against substitutes for the disk and the store.
CLIResult run(const std::vector<std::string>& arguments, const CLIServices& services) {
    try {
        return dispatch(arguments, services);
    } catch (const std::exception& error) {
        return failure(std::string("tarnwick: the command failed: ") + error.what());
    } catch (...) {
        return failure("tarnwick: the command failed.");
    }
}

}  // namespace CLIRunner

namespace CLIMain {

// Joins the runner to the real scanner and store; the caller still has to write out the two texts
// and use the exit code.
CLIResult run(const std::vector<std::string>& arguments) {
    return CLIRunner::run(arguments, CLIServices::live());
}

}  // namespace CLIMain

}  // namespace tarnwick
