// The command grammar of the `tarnwick` command-line tool and its usage text.
//
// Provides `CLICommand` (one parsed command), `CLIScanRequest` (the request of
// the scan command), `CLITextFormat`, `CLIParseError` (a usage error with its
// complete message) and `CLIParser`, which turns the program's arguments into
// one command or one error. The parser is pure: it touches no file, checks no
// path and resolves no snapshot reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// The output format of the scan command.
enum class CLITextFormat : std::uint8_t { human, json, csv };

// The request of the scan command. Equality compares every field.
struct CLIScanRequest {
    // The path as typed (raw bytes); tilde expansion happens in the runner.
    std::string path;
    CLITextFormat format = CLITextFormat::human;
    // Printed levels of children (1 by default; 0 prints the total alone).
    std::int64_t depth = 1;
    // At most this many children per printed folder; absent means no limit.
    std::optional<std::int64_t> top;
    // Which size selects, sorts and totals the listing.
    SizeMode sizeMode = SizeMode::allocated;

    bool operator==(const CLIScanRequest&) const = default;
};

// One parsed command. `kind` tells which of the payload fields apply; the
// others keep their defaults, so equality compares commands meaningfully.
struct CLICommand {
    enum class Kind : std::uint8_t { scan, snapshotSave, snapshotList, snapshotDiff, help };

    Kind kind = Kind::help;
    CLIScanRequest scanRequest;  // scan
    std::string path;            // snapshotSave: the folder to scan (raw bytes)
    std::string before;          // snapshotDiff: the before reference as typed
    std::string after;           // snapshotDiff: the after reference as typed
    bool json = false;           // snapshotSave, snapshotList, snapshotDiff

    static CLICommand scan(CLIScanRequest request);
    static CLICommand snapshotSave(std::string path, bool json);
    static CLICommand snapshotList(bool json);
    static CLICommand snapshotDiff(std::string before, std::string after, bool json);
    static CLICommand help();

    bool operator==(const CLICommand&) const = default;
};

// A usage error. `message` is the complete text for standard error:
// "tarnwick: " + the specific text + "\nSee `tarnwick --help` for usage.\n".
// Arguments quoted in it are shown as UTF-8 with control characters escaped,
// so a hostile argument cannot write terminal escape sequences.
struct CLIParseError {
    std::string message;

    // The error with the frame around `specificText`.
    static CLIParseError withText(std::string_view specificText);

    bool operator==(const CLIParseError&) const = default;
};

// The grammar. Commands and option names match exactly (case-sensitive); an
// option belongs to the command word it follows and may stand before or after
// that command's positional arguments; an unknown option is an error, never a
// positional argument; there is no end-of-options marker ("--" is an unknown
// flag). An option given twice keeps its last value.
namespace CLIParser {

// Parses the arguments without the program name. The first failure ends the
// parse. Pure; any thread.
[[nodiscard]] Result<CLICommand, CLIParseError> parse(const std::vector<std::string>& arguments);

// The text read as a signed decimal 64-bit integer (an optional "+" or "-",
// then one or more ASCII digits, nothing else, no overflow) when it is 0 or
// more; absent otherwise. "+3" gives 3, "007" 7, "-0" 0; "-1", "1e3", "" and
// " 1" give nothing.
[[nodiscard]] std::optional<std::int64_t> nonNegative(std::string_view text);

}  // namespace CLIParser

// The text that `tarnwick --help` prints: 42 lines, each ending in "\n",
// the size modes named as `kAllSizeModes` lists them. Built on first use and
// kept for the run; any thread.
[[nodiscard]] std::string_view cliUsageText();

}  // namespace tarnwick
