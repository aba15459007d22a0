// FolderNames: the entry names of one folder, one level deep.
//
// The listings the reclaim engines need (application folders, Library
// folders, the cloud-storage folder) ask only for names, and at most for
// whether an entry is itself a folder. Names are raw bytes as stored; "." and
// ".." are never listed. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// One listed entry.
struct FolderEntry {
    std::string name;          // raw bytes
    bool isDirectory = false;  // a real folder (a symbolic link never counts)
    bool typeKnown = false;    // whether the entry's type could be read at all
};

// The names in `path` in the folder's own order, without "." and "..".
// Fails with the errno when the folder cannot be opened or listed
// (missing, not a folder, no permission); a partial listing is not returned.
[[nodiscard]] Result<std::vector<std::string>, int> listFolderNames(const std::string& path);

// The entries of `path` with their types, as `listFolderNames` lists them.
// The type comes from the listing when the file system gives one, else from
// an lstat of the entry; an entry that vanished or cannot be examined has
// `typeKnown` false.
[[nodiscard]] Result<std::vector<FolderEntry>, int> listFolderEntries(const std::string& path);

}  // namespace tarnwick::platform
