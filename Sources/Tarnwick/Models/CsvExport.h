// CsvExport: the CSV form of a scanned subtree (the focused folder and all
// below it), which spreadsheets and scripts read: the header
// "path,name,bytes,allocated,files,kind,modified", then one line per node.
//
// Names and paths are written as UTF-8 with invalid bytes replaced. The file
// is written beside the chosen name and moved over it only when complete, so a
// failed export never harms a file that was there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

// The header line, with its line feed.
inline constexpr std::string_view kCsvHeader = "path,name,bytes,allocated,files,kind,modified\n";

// A field as written: a leading "=", "+", "-", "@", tab or carriage return
// gets an apostrophe in front; a field holding a comma, a double quotation
// mark, a line feed or a carriage return is enclosed in double quotation
// marks with each inner one doubled. Pure; any thread.
std::string escapeCSVField(std::string_view field);

// One node's line with its final "\n"; "modified" is the node's time in UTC
// ("2024-05-01T12:30:00Z", seconds floored), empty without a time. Any thread.
std::string csvLine(const FileNode& node);

// Writes `bytes` fully to the descriptor; answers 0 or the errno.
using CsvChunkWriter = std::function<int(int fd, std::string_view bytes)>;

// Writes the subtree of `root` to `destination`: header, then the nodes in
// the walk's order (a node, then each child's subtree from the last stored
// child to the first), flushed in chunks of 64 KiB. Answers 0, or the errno of
// the first failure; on failure the temporary file is gone and `destination`
// holds what it held before. Blocks: call it off the GUI thread.
int writeCSV(const FileNode& root, const std::string& destination, const CsvChunkWriter& writer = {});

}  // namespace tarnwick
