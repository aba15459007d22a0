// FileURL: the application's reference to a file or folder on the way to a file
// operation: the raw path bytes and whether the item is a folder.
//
// Linux names need not be UTF-8, so a path is never turned into a QString or a
// QUrl before it reaches a file operation; a QUrl is made only at Qt's edges
// (drag and drop, the desktop services), percent-encoded from these bytes.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// A file URL: an absolute path (raw bytes) plus a folder flag. Plain value; any
// thread.
struct FileURL {
    std::string path;          // raw bytes, absolute
    bool isDirectory = false;  // whether the item is a folder

    // The last path component ("/" for "/"; trailing slashes ignored).
    std::string lastPathComponent() const;

    bool operator==(const FileURL&) const = default;
};

// The paths of `urls`, in order.
std::vector<std::string> pathsOf(const std::vector<FileURL>& urls);

}  // namespace tarnwick
