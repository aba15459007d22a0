// HomeNamedTrash: a Trash request's items named as the home names them.
//
// The user scanned /srv, and /home is a bind mount of /srv/home: the tree,
// and so Explore, the cleanup queue and every screen that offers the tree's
// nodes, name the home's items /srv/home/ann/..., and a rename from there
// never reaches the home's Trash on the mount of /home, even on the same
// disk. Such an item is sent by the home's path instead (the home's folders
// that the tree names otherwise, `SpaceSaverProbe::foldersNamedOtherwise`, as
// Space Savers' cards offer theirs), and the answer tells each item by the
// URL it was asked for by again, so that the queue and the screens find
// their own items in it. The tree is only read.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"

namespace tarnwick {

// The items of a request that went by the home's path: each path sent with
// the URL it stands for.
using RequestedURLs = std::unordered_map<std::string, FileURL>;

// A request as it is sent.
struct HomeNamedRequest {
    std::vector<FileURL> urls;
    TrashGuards guards;                              // one per URL, or none
    std::shared_ptr<const RequestedURLs> requested;  // null when none was renamed
};

// The names by which a tree may show the home's folders under another path,
// read once off the GUI thread, so that `mayLieInAHomeNamedOtherwise` reads
// only memory. Plain values; any thread may use them.
struct HomeFolderNames {
    // The home as written and with every link resolved (`KnownFolder`),
    // standardized, each once, the home as written first: an item at or
    // under one of them already goes by a path of the home. Empty when there
    // is no home.
    std::vector<std::string> homes;
    // The last names of the home and of its cache, configuration and data
    // folders, as written and resolved; of the folder mounted on one of them
    // (a bind mount of /srv/volume on /home/ann); and of every mount point
    // that shows one of them whole elsewhere (the home bind-mounted at /b: a
    // mount of the folder's file system, the same major:minor, whose root is
    // the folder's path inside that file system, as the folder's own mount
    // entry gives it). Each once.
    std::vector<std::string> names;

    // Reads them for `folders`: resolves each folder (realpath) and reads the
    // mount table at `mountTable` (empty: none read). Reads the file system:
    // call it off the GUI thread.
    [[nodiscard]] static HomeFolderNames read(const platform::BaseFolders& folders,
                                              const std::string& mountTable = kMountTablePath);
    // Those that `folders` bear as written: no link resolved, no mount table
    // read; the names of a tree that was not read from the disk with them.
    // Reads only memory.
    [[nodiscard]] static HomeFolderNames asWritten(const platform::BaseFolders& folders);

    // Whether these are the names of the home written `home` (they were read
    // for it, and it is not empty). Reads only memory.
    [[nodiscard]] bool areOf(const std::string& home) const;

    bool operator==(const HomeFolderNames&) const = default;
};

// Whether one of `urls` may lie in a home folder that a tree names
// otherwise: a path neither at nor under the home (in either form) with a
// component that is one of `home.names`. False without a home. Reads only
// memory: the GUI thread asks it before it sends a request at once.
[[nodiscard]] bool mayLieInAHomeNamedOtherwise(const std::vector<FileURL>& urls, const HomeFolderNames& home);

// `urls`, each inside one of `folders` by the folder's written path, and
// `guards`, the copies they name renamed the same way (a guard compares the
// copies with the request's paths). Pure.
[[nodiscard]] HomeNamedRequest namedByHome(std::vector<FileURL> urls, TrashGuards guards,
                                           const FoldersNamedOtherwise& folders);

// `done`, told each renamed item by the URL it was requested by; `done`
// itself when nothing was renamed. Keeps `done`'s progress.
[[nodiscard]] TrashCompletion answeredAsRequested(TrashCompletion done,
                                                  std::shared_ptr<const RequestedURLs> requested);

}  // namespace tarnwick
