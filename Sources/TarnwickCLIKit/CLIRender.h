// The scan listing renderers of the command-line tool.
//
// Provides `CLIListedScan` and `CLIListedNode` (the printed part of a scanned
// tree: the root's totals and its children to a depth, each level sorted by a
// size mode and cut to a top count) and `CLIRender`, which builds them and
// prints them as the human listing, JSON or CSV. The application's "Scan
// Folder" action answers with `CLIRender::humanListing`.
//
// Names and paths in a tree are raw bytes. Every text made here uses their
// UTF-8 view (invalid sequences replaced by U+FFFD); the human listing also
// escapes control characters, so a file name cannot write terminal escape
// sequences, while JSON and CSV keep their own encodings.
//
// Everything here is a pure function of a finished, read-only tree; any
// thread may call it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// One printed file or folder. Equality compares every field.
struct CLIListedNode {
    std::string name;  // the node's name, UTF-8 (invalid sequences replaced)
    std::string path;  // the node's absolute path, UTF-8 (invalid sequences replaced)
    bool isDirectory = false;
    // The three sizes as the parent folder counts them for the node
    // (`FileNode::countedSize`), so that the rows add up to their folder: a
    // hard-link duplicate lists 0 logical and allocated bytes, and a file
    // with other names 0 reclaimable bytes (deleting it alone frees nothing).
    std::int64_t size = 0;             // logical bytes
    std::int64_t allocatedSize = 0;    // allocated bytes
    std::int64_t reclaimableSize = 0;  // reclaimable bytes
    // `selected` divided by its parent's size in the mode (0 when the
    // parent's is below 1); never above 1.
    double share = 0;
    std::int64_t selected = 0;            // the counted size in the mode
    std::int64_t depth = 0;               // printed level: 0 for the root's children
    std::vector<CLIListedNode> children;  // printed children, in printed order

    CLIListedNode() = default;
    CLIListedNode(const CLIListedNode&) = default;
    CLIListedNode(CLIListedNode&&) noexcept = default;
    CLIListedNode& operator=(const CLIListedNode&) = default;
    CLIListedNode& operator=(CLIListedNode&&) noexcept = default;
    // Releases the printed subtree without recursing once per level, so
    // that a listing of a very deep tree is freed on any stack.
    ~CLIListedNode();

    bool operator==(const CLIListedNode&) const = default;
};

// The printed part of one scan. Equality compares every field.
struct CLIListedScan {
    std::string path;  // the root's path, UTF-8 (invalid sequences replaced)
    SizeMode mode = SizeMode::allocated;
    std::int64_t totalSize = 0;             // the root's logical size
    std::int64_t totalAllocatedSize = 0;    // the root's allocated size
    std::int64_t totalReclaimableSize = 0;  // the root's reclaimable size
    std::int64_t selectedTotal = 0;         // the root's size in the mode
    std::vector<CLIListedNode> children;    // the printed children of the root

    bool operator==(const CLIListedScan&) const = default;
};

namespace CLIRender {

// The printed part of the tree below `root`: its children to `depth` levels
// (below 0 counts as 0), each folder's children sorted by size in `mode`,
// largest first, equal sizes by name (Unicode scalar values after canonical
// composition), and cut to the first `top` (none for a top of 0 or less; all
// when absent). Nothing is filtered out: zero-size items, links, excluded and
// unreadable folders are listed like the rest. Each share is relative to the
// parent and computed after the cut. Walks with an explicit stack.
CLIListedScan listedScan(const FileNode& root, SizeMode mode, std::int64_t depth,
                         std::optional<std::int64_t> top);

// The human listing: one line per printed node in pre-order: the byte text of
// its size in the mode ("0 bytes" for 0), two blanks, its share as a percent
// with one decimal, two blanks, two blanks per level, the name; then the total
// line: the byte text of the root's size in the mode and "  total". Ends with
// one "\n". Names are shown through `displayText`.
std::string human(const CLIListedScan& scan);

// `human(listedScan(root, mode, depth, top))`: the one operation the
// application calls.
std::string humanListing(const FileNode& root, SizeMode mode, std::int64_t depth,
                         std::optional<std::int64_t> top);

// The JSON listing: one object with "version" 1, "path", "sizeMode",
// "total", "totalSize", "totalAllocatedSize", "totalReclaimableSize" and
// "children" (always present), each node with "name", "path", "isDirectory",
// the three sizes, "share" and, only when it has printed children,
// "children". Pretty-printed, keys sorted, ending in one "\n": the text
// `jsonText` gives that object, written straight from `scan` into one string
// reserved once (no document is built). Fails with a message only when the
// serializer fails (a name or path that is not UTF-8).
[[nodiscard]] Result<std::string, std::string> json(const CLIListedScan& scan);

// The CSV listing: the header "name,path,isDirectory,size,allocatedSize,
// reclaimableSize,share", then one line per printed node in pre-order; a
// field holding a comma, a double quote, a line feed or a carriage return is
// quoted with its double quotes doubled; no formula guard (machine output).
// Ends with one "\n".
std::string csv(const CLIListedScan& scan);

// `value` as the shortest decimal text that reads back as the same double, in
// fixed-point notation with at least one digit after the point ("0.0", "0.5",
// "1.0", "0.0001"), in exponent notation below 0.0001 ("1e-05", "2.5e-06")
// and from 2^53 on ("1e+16"); "nan", "inf" and "-inf" for the non-finite.
std::string shortestDecimal(double value);

// Serializes a JSON value as every command-line JSON text is: pretty-printed
// with a two-blank indent, keys sorted, one "\n" at the end. Fails, with a
// message, only when the serializer fails (it is never asked to write text
// that is not UTF-8).
[[nodiscard]] Result<std::string, std::string> jsonText(const nlohmann::json& value);

}  // namespace CLIRender

}  // namespace tarnwick
