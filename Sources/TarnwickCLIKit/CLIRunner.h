// The runner of the `tarnwick` command-line tool.
//
// Provides `CLIResult` (the outcome of one run: exit code, standard output,
// standard error), `CLIServices` (the engine facilities the runner uses,
// injected so that it can run without the real scanner or snapshot folder),
// `CLIRunner::run` (arguments to one result) and `CLIMain::run` (the same with
// the live services). No failure leaves the runner: a usage error, a scan
// failure, a store failure or a bad snapshot reference each become a result
// with exit code 2 or 1 and a message; only the program's entry writes
// anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

// The outcome of one run. On success standard output is filled and standard
// error empty; on failure the reverse. Each text is complete with its final
// newline, or empty when nothing is to be printed. Equality compares every
// field.
struct CLIResult {
    std::int32_t exitCode = 0;   // 0 success, 1 runtime or scan failure, 2 usage error
    std::string standardOutput;  // the text for standard output
    std::string standardError;   // the text for standard error

    bool operator==(const CLIResult&) const = default;
};

// The engine facilities of the runner. Each member is called afresh for each
// use; nothing is cached between calls. Failures are answered as the message
// people see (one line; the runner adds the final newline when it is
// missing). The runner calls the members on its own thread, one at a time.
struct CLIServices {
    // Scans the folder at `path` (tilde expanded and made absolute by the
    // runner; raw bytes) into a whole tree with the default scan options.
    std::function<Result<ScanResult, std::string>(const std::string& path)> scan;
    // Opens the snapshot store at its default folder (creating the folder).
    std::function<Result<std::shared_ptr<SnapshotStore>, std::string>()> snapshotStore;

    // The live services: a new `DiskScanner` per scan with the default
    // options and no progress, and `SnapshotStore::open()` at the default
    // folder shared with the application. Scan messages show the path with
    // control characters escaped.
    static CLIServices live();
};

namespace CLIRunner {

// Parses `arguments` (without the program name) and carries the command out
// with `services`:
// - a usage error: exit code 2, the parse message on standard error;
// - help: exit code 0, the usage text on standard output;
// - scan: the listing in the requested format, or exit code 1 with the scan
//   failure's message; "~" and "~user" are expanded and a relative path is
//   taken below the current folder;
// - snapshot save: scans, captures (depth 4, items of 1,000,000 bytes and
//   more), stores and prints three lines or the snapshot's JSON object;
// - snapshot list: one line (or JSON object) per stored snapshot, newest
//   first, or "No snapshots.";
// - snapshot diff: resolves both references ("latest", "previous", a UUID
//   or a unique prefix) and prints the comparison of allocated sizes against
//   a 10 MB threshold, as text or JSON;
// each with exit code 1 and a message when the scan, the store or a
// reference fails. JSON texts are pretty-printed with sorted keys and carry
// "version": 1.
// Messages on standard error end with exactly one "\n" and show control
// characters escaped. Never throws; blocks while a scan runs.
CLIResult run(const std::vector<std::string>& arguments, const CLIServices& services);

}  // namespace CLIRunner

namespace CLIMain {

// `CLIRunner::run` with `CLIServices::live()`.
CLIResult run(const std::vector<std::string>& arguments);

}  // namespace CLIMain

}  // namespace tarnwick
