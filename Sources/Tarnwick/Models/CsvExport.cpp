/*
 * Turns a scanned subtree into CSV text and writes it to disk. writeCSV walks the nodes, csvLine
 * makes one line for each with its text fields passed through escapeCSVField, and the lines gather
 * in one buffer that goes out in chunks. The bytes go to a staged file, and only the final commit
 * puts them at the destination, so a return before it leaves the old file alone.
 */
#include "Tarnwick/Models/CsvExport.h"

#include <cmath>
#include <ctime>

#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr std::size_t kReserve = 128 * 1024;

std::string modifiedText(const FileNode& node) {
    std::optional<Date> date = node.modificationDate();
    if (!date) return {};
    const double unixSeconds = std::chrono::duration<double>(date->time_since_epoch()).count();
    // Floored, not truncated, so a time before 1970 does not round up: -0.5 seconds becomes -1,
    // which is 23:59:59 on 31 December 1969.
    const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) return {};
    char text[32] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return {};
    return text;
}

}  // namespace

std::string escapeCSVField(std::string_view field) {
    std::string text;
    if (!field.empty() && (field.front() == '=' || field.front() == '+' || field.front() == '-' ||
                           field.front() == '@' || field.front() == '\t' || field.front() == '\r')) {
        text += '\'';
    }
    text += field;
    // The apostrophe is already in the text here, so it lands inside the quotation marks: =A1,B1
    // is written as "'=A1,B1".
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvLine(const FileNode& node) {
    std::string line = escapeCSVField(utf8Lossy(node.path()));
    line += ',';
    line += escapeCSVField(utf8Lossy(node.name()));
    line += ',';
    line += std::to_string(node.size());
    line += ',';
    line += std::to_string(node.allocatedSize());
    line += ',';
    line += std::to_string(node.fileCount());
    line += ',';
    line += escapeCSVField(node.isDirectory() ? std::string_view("Folder") : displayName(node.category()));
    line += ',';
    line += modifiedText(node);
    line += '\n';
    return line;
}

int writeCSV(const FileNode& root, const std::string& destination, const CsvChunkWriter& writer) {
    const CsvChunkWriter& write =
        writer ? writer : CsvChunkWriter([](int fd, std::string_view bytes) { return platform::writeAll(fd, bytes); });
    auto file = platform::StagedFile::create(destination);
    if (!file) return file.error();
    std::string buffer;
    buffer.reserve(kReserve);
    buffer += kCsvHeader;
    int error = 0;
    root.forEachDescendant([&](const FileNode& node) {
        // Once a write failed, nothing more is written; the walk ends.
        if (error != 0) return false;
        buffer += csvLine(node);
        // Tested after the append, so a chunk can pass kFlushSize by up to one line; the larger
        // reserve leaves room for that.
        if (buffer.size() >= kFlushSize) {
            error = write(file->fd(), buffer);
            buffer.clear();
        }
        return error == 0;
    });
    // The last lines, and the header of a small export, have not reached the flush size and go out
    // here.
    if (error == 0 && !buffer.empty()) error = write(file->fd(), buffer);
    if (error != 0) return error;  // the staged file removes itself
    return file->commit();
}

}  // namespace tarnwick
