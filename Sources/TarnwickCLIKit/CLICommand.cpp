/*
 * Turns the tool's argument list into one command value or one framed usage error, and builds the
 * help text. Control narrows word by word: the first argument picks scan or snapshot, a second one
 * picks the snapshot subcommand, and the rest is read left to right in a single pass that stops at
 * the first help flag or problem. The parsing functions share no changing state; each is handed
 * the whole list and the index where its own part begins. Size mode names in the messages and in
 * the help come from the engine's list, so they stay in step with what is accepted.
 */
#include "TarnwickCLIKit/CLICommand.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

using ParseResult = Result<CLICommand, CLIParseError>;

// The failure converts both to a parser's own result and to the optional one of
// readSnapshotArguments, so either can return it directly.
Failure<CLIParseError> usageError(std::string_view specificText) {
    return fail(CLIParseError::withText(specificText));
}

// "unknown flag '-x'" and the like: the argument is quoted as people see it.
Failure<CLIParseError> usageError(std::string_view before, std::string_view argument) {
    // `before` must already end with the opening quote, since only the closing one is added here.
    // The argument goes through displayText because the result is meant for a terminal.
    return usageError(std::string(before) + displayText(argument) + "'");
}

// The bare word "help" is left out on purpose: it counts only where a command word is expected, so
// "scan help" scans a path named help.
bool isHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

// The value of "--name=value" when `argument` begins with `name` + "=".
std::optional<std::string_view> inlineValue(std::string_view argument, std::string_view name) {
    // The length test comes first so that the index after the name is in range. "--depth" alone
    // and "--depthx=3" both give nothing.
    if (argument.size() <= name.size() || !argument.starts_with(name) ||
        argument[name.size()] != '=')
        return std::nullopt;
    // "--depth=" gives an empty view rather than nothing, so the option still counts as present
    // and its value is then refused. The view points into `argument` and lives no longer than it.
    return argument.substr(name.size() + 1);
}

// The modes are the size modes' own stored names, so that a mode added to
// the engine is accepted and listed here without another word.
std::optional<SizeMode> sizeModeNamed(std::string_view text) {
    return sizeModeFromRawValue(text);
}

// The size modes' names in declaration order, `separator` between them and
// `lastSeparator` before the last: "apparent|allocated|reclaimable".
std::string sizeModeNames(std::string_view separator, std::string_view lastSeparator) {
    std::string names;
    for (std::size_t i = 0; i < kAllSizeModes.size(); ++i) {
        // With three names, i = 1 puts `separator` before the second and i = 2 puts
        // `lastSeparator` before the third; the first gets none.
        if (i > 0) names += i + 1 == kAllSizeModes.size() ? lastSeparator : separator;
        names += rawValue(kAllSizeModes[i]);
    }
    return names;
}

// One text answers a missing value, a malformed one, a negative one and one too large for 64 bits.
constexpr std::string_view kDepthMessage = "--depth needs a non-negative integer";
constexpr std::string_view kTopMessage = "--top needs a non-negative integer";

// "--size-mode needs apparent, allocated, or reclaimable".
const std::string& sizeModeMessage() {
    static const std::string message = "--size-mode needs " + sizeModeNames(", ", ", or ");
    return message;
}

// Reads options and the path in whatever order they come. The path is optional rather than a plain
// string so that an empty operand still takes the one place: in `scan "" x` it is x that is
// refused as unexpected.
ParseResult parseScan(const std::vector<std::string>& arguments, std::size_t start) {
    if (start >= arguments.size()) return usageError("scan requires a path");
    CLIScanRequest request;
    std::optional<std::string> path;
    for (std::size_t i = start; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A value that follows its option is consumed before it is looked at,
        // so "--depth --help" fails on the depth.
        const auto nextValue = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            // Moving `i` here makes the loop skip the value. With "--depth 2 /tmp" the option
            // takes "2" and the next round starts at "/tmp".
            return std::string_view(arguments[++i]);
        };
        // Help wins over what has been read so far, but not over an error further left: "scan /a
        // --help" gives help, "scan --bogus --help" the unknown flag.
        if (isHelp(argument)) return CLICommand::help();
        if (argument == "--json") {
            // The format doubles as the record of which flag was seen, so the clash is found in
            // either order while a repeated --json passes.
            if (request.format == CLITextFormat::csv)
                return usageError("pass either --json or --csv");
            request.format = CLITextFormat::json;
        } else if (argument == "--csv") {
            if (request.format == CLITextFormat::json)
                return usageError("pass either --json or --csv");
            request.format = CLITextFormat::csv;
        } else if (argument == "--depth" || inlineValue(argument, "--depth")) {
            const auto text =
                argument == "--depth" ? nextValue() : inlineValue(argument, "--depth");
            // Both spellings meet here. In "--depth -1" the "-1" has been taken as the value, so
            // the answer is the depth message and not an unknown flag.
            const auto value = text ? CLIParser::nonNegative(*text) : std::nullopt;
            if (!value) return usageError(kDepthMessage);
            request.depth = *value;
        } else if (argument == "--top" || inlineValue(argument, "--top")) {
            const auto text = argument == "--top" ? nextValue() : inlineValue(argument, "--top");
            const auto value = text ? CLIParser::nonNegative(*text) : std::nullopt;
            if (!value) return usageError(kTopMessage);
            // A limit of 0 is stored as a limit and keeps no children, unlike an absent one, which
            // keeps them all.
            request.top = *value;
        } else if (argument == "--size-mode" || inlineValue(argument, "--size-mode")) {
            const auto text =
                argument == "--size-mode" ? nextValue() : inlineValue(argument, "--size-mode");
            const auto mode = text ? sizeModeNamed(*text) : std::nullopt;
            if (!mode) return usageError(sizeModeMessage());
            request.sizeMode = *mode;
        } else if (argument.starts_with("-")) {
            // This must follow the known options. It also catches "--json=1", since --json is
            // compared whole, and a lone "-"; a path that begins with a dash has to be typed as
            // "./-x".
            return usageError("unknown flag '", argument);
        } else if (path) {
            return usageError("unexpected argument '", argument);
        } else {
            path = argument;
        }
    }
    // Checked only after the loop, so a bad flag is reported ahead of a missing or empty path.
    if (!path || path->empty()) return usageError("scan requires a path");
    request.path = *path;
    return CLICommand::scan(std::move(request));
}

// The arguments the snapshot commands share: help, --json, a refusal of
// --csv and of unknown flags, and at most `maximumOperands` operands (collected
// into `operands` in order; the first one over the limit is refused where it
// stands). Answers the command's early result (help or an error), if any.
std::optional<ParseResult> readSnapshotArguments(const std::vector<std::string>& arguments, std::size_t start,
                                                 std::string_view command, std::size_t maximumOperands, bool& json,
                                                 std::vector<std::string>& operands) {
    // `operands` must come in empty, because its size is what the limit is compared with. An empty
    // return means the arguments were read through and the caller goes on with `json` and
    // `operands`.
    for (std::size_t i = start; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isHelp(argument)) return CLICommand::help();
        if (argument == "--json") {
            json = true;
        } else if (argument == "--csv") {
            // Without this branch --csv would fall to the next one and be called an unknown flag,
            // though scan does know it.
            return usageError(std::string(command) + " accepts --json");
        } else if (argument.starts_with("-")) {
            return usageError("unknown flag '", argument);
        } else if (operands.size() >= maximumOperands) {
            // An earlier empty operand still counts.
            return usageError("unexpected argument '", argument);
        } else {
            operands.push_back(argument);
        }
    }
    return std::nullopt;
}

ParseResult parseSnapshotSave(const std::vector<std::string>& arguments, std::size_t start) {
    if (start >= arguments.size()) return usageError("snapshot save requires a path");
    bool json = false;
    std::vector<std::string> paths;
    if (auto early = readSnapshotArguments(arguments, start, "snapshot save", 1, json, paths)) return *early;
    if (paths.empty() || paths[0].empty()) return usageError("snapshot save requires a path");
    return CLICommand::snapshotSave(paths[0], json);
}

ParseResult parseSnapshotList(const std::vector<std::string>& arguments, std::size_t start) {
    bool json = false;
    std::vector<std::string> none;
    // With a limit of 0 the first operand is already refused, so `none` stays empty.
    if (auto early = readSnapshotArguments(arguments, start, "snapshot list", 0, json, none)) return *early;
    return CLICommand::snapshotList(json);
}

ParseResult parseSnapshotDiff(const std::vector<std::string>& arguments, std::size_t start) {
    bool json = false;
    std::vector<std::string> references;
    // The limit is lifted so that one, three or more references all get the message below, which
    // names both operands, instead of "unexpected argument".
    if (auto early = readSnapshotArguments(arguments, start, "snapshot diff", SIZE_MAX, json, references)) {
        return *early;
    }
    if (references.size() != 2) return usageError("snapshot diff requires <before> and <after>");
    return CLICommand::snapshotDiff(references[0], references[1], json);
}

// `start` is the index of the subcommand itself. Options cannot stand before it: "snapshot --json
// list" fails with "--json" as an unknown snapshot command.
ParseResult parseSnapshot(const std::vector<std::string>& arguments, std::size_t start) {
    if (start >= arguments.size()) return usageError("snapshot requires save, diff, or list");
    const std::string& subcommand = arguments[start];
    // No path can stand in this place, so the bare word is accepted too; one place later, in
    // "snapshot save help", it is a path.
    if (isHelp(subcommand) || subcommand == "help") return CLICommand::help();
    if (subcommand == "save") return parseSnapshotSave(arguments, start + 1);
    if (subcommand == "list") return parseSnapshotList(arguments, start + 1);
    if (subcommand == "diff") return parseSnapshotDiff(arguments, start + 1);
    return usageError("unknown snapshot command '", subcommand);
}

}  // namespace

CLICommand CLICommand::scan(CLIScanRequest request) {
    CLICommand command;
    command.kind = Kind::scan;
    command.scanRequest = std::move(request);
    return command;
}

CLICommand CLICommand::snapshotSave(std::string path, bool json) {
    CLICommand command;
    command.kind = Kind::snapshotSave;
    command.path = std::move(path);
    command.json = json;
    return command;
}

CLICommand CLICommand::snapshotList(bool json) {
    CLICommand command;
    command.kind = Kind::snapshotList;
    command.json = json;
    return command;
}

CLICommand CLICommand::snapshotDiff(std::string before, std::string after, bool json) {
    CLICommand command;
    command.kind = Kind::snapshotDiff;
    command.before = std::move(before);
    command.after = std::move(after);
    command.json = json;
    return command;
}

CLICommand CLICommand::help() {
    // Relies on `kind` defaulting to help in the struct; a different default there would change
    // what this returns.
    return CLICommand{};
}

// `specificText` goes in unchanged, so text typed by the user has to pass through displayText
// before it gets here.
CLIParseError CLIParseError::withText(std::string_view specificText) {
    return CLIParseError{"tarnwick: " + std::string(specificText) +
                         "\nSee `tarnwick --help` for usage.\n"};
}

namespace CLIParser {

// The command word must come first, and whatever follows a leading help word is ignored.
Result<CLICommand, CLIParseError> parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return usageError("no command given");
    const std::string& command = arguments.front();
    if (isHelp(command) || command == "help") return CLICommand::help();
    if (command == "scan") return parseScan(arguments, 1);
    if (command == "snapshot") return parseSnapshot(arguments, 1);
    return usageError("unknown command '", command);
}

// Strips at most one sign, then gathers digits below zero: "42" runs 0, -4, -42 and is negated at
// the end. A second sign, as in "+-3", fails the digit test.
std::optional<std::int64_t> nonNegative(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value (which
    // is rejected anyway) does not overflow on the way.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Division rounds toward zero, which gives the lowest value that can still take this
        // digit. After 922337203685477580, a digit of 8 passes and lands exactly on the minimum,
        // while 9 moves the bound to -922337203685477579 and is refused before the multiplication
        // overflows.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    // 9223372036854775808 ends here: its positive form does not fit, and negating the minimum
    // would overflow. One less is the largest number accepted.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

}  // namespace CLIParser

// Only the list of size modes is generated. The defaults stated in the text (depth 1, allocated)
// and the paragraph on each mode are typed by hand and have to be changed together with
// CLIScanRequest and the engine's modes.
std::string_view cliUsageText() {
    // Built once; the size modes are listed from the engine's own list.
    static const std::string text =
        std::string("tarnwick \u2014 disk usage from Tarnwick\n"
                    "\n"
                    "The bundled binary is tarnwick-cli. Settings can install a symlink\n"
                    "named tarnwick.\n"
                    "\n"
                    "Usage:\n"
                    "  tarnwick scan <path> [--json | --csv] [--depth N] [--top N] "
                    "[--size-mode ") + sizeModeNames("|", "|") + "]\n"
                    "  tarnwick snapshot save <path> [--json]\n"
                    "  tarnwick snapshot diff <before> <after> [--json]\n"
                    "  tarnwick snapshot list [--json]\n"
                    "  tarnwick --help\n"
                    "\n"
                    "scan\n"
                    "  One row per child, largest first: a human-readable size, that child's\n"
                    "  share of its parent, and the name. A total line closes the listing.\n"
                    "  --depth N prints N levels of children (default 1). --top N keeps the\n"
                    "  N largest children at each printed level. Both flags limit the\n"
                    "  printout. The walk still measures the whole tree, so every size that\n"
                    "  is printed is exact.\n"
                    "\n"
                    "  --size-mode allocated (the default) is what the file manager calls \"on disk\".\n"
                    "  --size-mode apparent is the logical size.\n"
                    "  --size-mode reclaimable is what deleting the item would free. On Btrfs or XFS\n"
                    "  a clone shares its blocks with its origin, so a clone's reclaimable\n"
                    "  size is about zero even when the file looks as large as the original.\n"
                    "\n"
                    "snapshot save\n"
                    "  Scans <path> and stores a snapshot in the same folder the app's\n"
                    "  Snapshots tab reads.\n"
                    "\n"
                    "snapshot list\n"
                    "  Lists stored snapshots, newest first.\n"
                    "\n"
                    "snapshot diff\n"
                    "  Compares two snapshots with SnapshotDelta, using allocated size and\n"
                    "  the same 10 MB threshold as the app. <before> and <after> each take\n"
                    "  a snapshot UUID, a unique prefix of one, or latest / previous.\n"
                    "\n"
                    "Exit codes:\n"
                    "  0  success\n"
                    "  1  runtime or scan failure\n"
                    "  2  usage error\n";
    return text;
}

}  // namespace tarnwick
