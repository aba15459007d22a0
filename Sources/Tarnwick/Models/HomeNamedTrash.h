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

// Whether one of `urls` may lie in a home folder that a tree names
// otherwise: a path neither at nor under the home as written with a
// component named as the home or one of its cache, configuration and data
// folders, or as the folder mounted on one of them (a bind mount of
// /srv/volume on /home/ann, as the mount table at `mountTable` tells; empty:
// none read). Reads only memory (the kernel's mount table, and that only when
// an item lies outside the home): the GUI thread asks it before it sends a
// request at once.
[[nodiscard]] bool mayLieInAHomeNamedOtherwise(const std::vector<FileURL>& urls,
                                               const platform::BaseFolders& folders,
                                               const std::string& mountTable = kMountTablePath);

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
