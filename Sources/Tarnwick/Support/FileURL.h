// FileURL: what the application's file addresses are: raw path bytes plus
// whether the address names a folder. A QUrl is made only at Qt's edges.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// A file or folder address. `path` is raw bytes (Linux names need not be
// UTF-8) and is what every file operation uses.
struct FileURL {
    std::string path;          // absolute path, raw bytes
    bool isDirectory = false;  // the address names a folder ("has a directory path")
    // For a folder a scan found: the files it held then, which the Trash
    // question names. Absent when not known.
    std::optional<std::int64_t> fileCount{};

    bool operator==(const FileURL&) const = default;

    // The path in the form in which paths are compared as keys
    // (`tarnwick::standardizedPath`): "//", "." and ".." resolved by text,
    // trailing "/" removed, "/" itself stays "/".
    std::string standardizedPath() const;
    // The path as text for people: one line (`utf8OneLine`: invalid UTF-8
    // replaced, controls and bidirectional controls shown as marks).
    QString displayPath() const;
};

}  // namespace tarnwick
