/*
 * Builds a `FileTree` in two phases. While entries are added, each node comes from the tree's
 * arena and knows its parent, but the parent's children are kept only in `children_` (by order)
 * and `names_` (by name). `build` then attaches those lists, runs the totals pass, restores the
 * insertion order if asked, and turns the paths of the link groups into nodes. `buildResult`
 * builds first and counts its statistics from the finished tree, while `nodeAt` needs no builder
 * and walks the attached children. Wrong use aborts the process with a message.
 */
#include "Support/TreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick::testing {

namespace {

[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "TreeBuilder: %s\n", what);
    std::abort();
}

// Splits "a//b/c" into its non-empty pieces.
std::vector<std::string_view> pieces(std::string_view path) {
    // The pieces are views into the caller's text, which must outlive them. `file` relies on this
    // to find where the name starts.
    std::vector<std::string_view> result;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        if (!piece.empty()) result.push_back(piece);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

}  // namespace

TreeBuilder::TreeBuilder(std::string rootName) : tree_(FileTree::create()) {
    root_ = internal::TreeBuilding::makeRoot(*tree_, rootName, FileCategory::folder);
}

// Uses `find` rather than `[]`, so that looking up a name adds no empty entries to the maps.
FileNode* TreeBuilder::child(FileNode* parent, std::string_view name) const {
    auto it = names_.find(parent);
    if (it == names_.end()) return nullptr;
    auto found = it->second.find(std::string(name));
    return found == it->second.end() ? nullptr : found->second;
}

FileNode* TreeBuilder::ensureFolder(std::string_view relativePath) {
    // `folder`, `collapsedFolder` and `file` all pass through here, so this one check stops each
    // of them after `build`.
    if (built_) misuse("used after build()");
    FileNode* current = root_;
    for (std::string_view piece : pieces(relativePath)) {
        FileNode* next = child(current, piece);
        if (next == nullptr) {
            next = internal::TreeBuilding::arena(*tree_).makeNode(piece, {.isDirectory = true});
            next->setParent(current);
            // Both maps must be filled together: `build` attaches from `children_`, while lookups
            // read `names_`. A node in only one of them would be attached but not found, or found
            // but never attached.
            children_[current].push_back(next);
            names_[current].emplace(std::string(piece), next);
        } else if (!next->isDirectory()) {
            misuse("a file stands where a folder is needed");
        }
        current = next;
    }
    return current;
}

FileNode* TreeBuilder::folder(std::string_view relativePath, FileNodeFlags flags,
                              std::optional<FileCategory> category) {
    FileNode* node = ensureFolder(relativePath);
    // On a folder that already exists the new flags join the old ones, and the category changes
    // only when one is given.
    node->insertFlags(flags);
    if (category) node->setCategory(*category);
    return node;
}

FileNode* TreeBuilder::collapsedFolder(std::string_view relativePath, std::int64_t size,
                                       std::int32_t fileCount, std::int32_t directoryCount) {
    FileNode* node = folder(relativePath, FileNodeFlags::collapsed);
    // The totals are set by hand because `build` attaches no children here that could be summed.
    // All three sizes are the same.
    node->setSize(size);
    node->setAllocatedSize(size);
    node->setReclaimableSize(size);
    node->setFileCount(fileCount);
    node->setDirectoryCount(directoryCount);
    return node;
}

FileNode* TreeBuilder::file(std::string_view relativePath, std::int64_t size,
                            const FileOptions& options) {
    std::vector<std::string_view> parts = pieces(relativePath);
    if (parts.empty()) misuse("a file needs a name");
    const std::string_view name = parts.back();
    // `name` is a view into `relativePath`: everything before it is the folder.
    const std::string_view folderPath =
        relativePath.substr(0, static_cast<std::size_t>(name.data() - relativePath.data()));
    // For "a/b/c.txt" the name starts at offset 4, so the folder path is "a/b/"; its last slash
    // yields no piece. A bare "c.txt" leaves an empty path, which answers the root.
    FileNode* parent = ensureFolder(folderPath);
    // A folder of that name counts as well, since `names_` holds one node for each name in a
    // folder.
    if (child(parent, name) != nullptr) misuse("the name is taken");

    // A missing private size is stored as 0 with `reportsPrivateSize` false, which keeps it apart
    // from a private size given as 0, where the flag is true.
    FileNode* node =
        internal::TreeBuilding::arena(*tree_).makeNode(name, {.isDirectory = false,
                                       .size = size,
                                       .allocatedSize = options.allocatedSize.value_or(size),
                                       .flags = options.flags,
                                       .category = options.category,
                                       .privateSize = options.privateSize.value_or(0),
                                       .reportsPrivateSize = options.privateSize.has_value(),
                                       .extFlags = options.extFlags});
    node->setModificationSeconds(options.modificationSeconds);
    node->setAccessSeconds(options.accessSeconds);
    node->setParent(parent);
    children_[parent].push_back(node);
    names_[parent].emplace(std::string(node->name()), node);
    return node;
}

NodeRef TreeBuilder::build(Order order) {
    if (built_) misuse("build() called twice");
    built_ = true;

    // Attach every folder's children in the order they were added; a collapsed
    // folder stands for a subtree without nodes.
    std::vector<FileNode*> folders{root_};
    // The list grows while it is walked, so the loop uses an index: `push_back` may move the
    // elements and would invalidate iterators. Parents come before their subfolders.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::vector<FileNode*>& kids = children_[folders[i]];
        // Nodes added below a collapsed folder are dropped here and, as they never reach
        // `folders`, so is everything under them.
        if (folders[i]->flags().contains(FileNodeFlags::collapsed)) kids.clear();
        for (FileNode* node : kids) {
            if (node->isDirectory()) folders.push_back(node);
        }
        internal::TreeBuilding::arena(*tree_).attachChildren(folders[i], kids);
    }
    // The scan's own totals pass, which also orders every folder's children.
    ScanEngine::aggregate(*root_);
    // `children_` still holds the order of adding, which is copied over the sorted order. The
    // renumbering has to follow, as the nodes have changed places.
    if (order == Order::insertion) {
        for (FileNode* folderNode : folders) {
            const std::vector<FileNode*>& kids = children_[folderNode];
            std::copy(kids.begin(), kids.end(), folderNode->mutableChildren().begin());
            folderNode->renumberChildren();
        }
    }
    // The link groups, each name a node or a collapsed folder and the path below it.
    std::vector<FileTree::LinkGroup> groups;
    // One flat list serves all the groups, and each group stores its start and length. Groups of 2
    // and 3 paths start at 0 and 2. `collapsed` pairs an index in this list with the path left
    // below the collapsed folder.
    std::vector<const FileNode*> names;
    std::vector<std::pair<std::uint32_t, std::string>> collapsed;
    for (const auto& [reclaimable, paths] : linkGroups_) {
        FileTree::LinkGroup group{reclaimable, nullptr, static_cast<std::uint32_t>(names.size()),
                                  static_cast<std::uint32_t>(paths.size())};
        for (const std::string& path : paths) {
            FileNode* at = root_;
            std::string_view rest = path;
            // With "a/c" collapsed, "a/c/x/y" stops at `c` and leaves "x/y" in `rest`; a path that
            // ends at a node leaves it empty. Unlike `pieces`, this walk skips no empty piece, so
            // a doubled slash finds no entry and aborts.
            while (!rest.empty() && !at->flags().contains(FileNodeFlags::collapsed)) {
                const std::size_t slash = rest.find('/');
                at = child(at, rest.substr(0, slash));
                if (at == nullptr) misuse(("linkGroup: no entry at " + path).c_str());
                rest =
                    slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            }
            // The index is taken before the `push_back` below, so it is the place this name is
            // about to get.
            if (!rest.empty())
                collapsed.emplace_back(static_cast<std::uint32_t>(names.size()), std::string(rest));
            names.push_back(at);
            // A name with a node lies in its parent; a name without one lies in the collapsed
            // folder itself.
            const FileNode* holder = rest.empty() ? at->parent() : at;
            if (group.holder == nullptr) {
                group.holder = holder;
                continue;
            }
            // The smallest folder holding both.
            const FileNode* a = group.holder;
            const FileNode* b = holder;
            while (a->depth() > b->depth()) a = a->parent();
            while (b->depth() > a->depth()) b = b->parent();
            // The deeper side has climbed to equal depth, so both now rise together until they
            // meet, at the root at the latest. Holders `a/x` and `a/y/z` level to `a/x` and `a/y`,
            // then meet at `a`. Repeating this for each name gives the folder that holds the whole
            // group.
            while (a != b) {
                a = a->parent();
                b = b->parent();
            }
            group.holder = a;
        }
        groups.push_back(group);
    }
    if (!groups.empty())
        internal::TreeBuilding::setLinkGroups(*tree_, std::move(groups), std::move(names),
                                              std::move(collapsed));
    children_.clear();
    return tree_->rootRef();
}

void TreeBuilder::linkGroup(std::int64_t reclaimable, std::vector<std::string> relativePaths) {
    if (built_) misuse("linkGroup() after build()");
    // The paths are not looked up until `build`, so a group may be declared before its files are
    // added.
    linkGroups_.emplace_back(reclaimable, std::move(relativePaths));
}

ScanResult TreeBuilder::buildResult(Order order) {
    // The totals below are filled in by `build`, so it must run before anything is read.
    NodeRef root = build(order);
    ScanStats stats;
    stats.totalSize = root->size();
    stats.totalAllocatedSize = root->allocatedSize();
    stats.totalReclaimableSize = root->reclaimableSize();
    stats.fileCount = root->fileCount();
    stats.directoryCount = root->directoryCount();
    std::vector<std::string> inaccessible;
    root->forEachDescendant([&](const FileNode& node) {
        const FileNodeFlags flags = node.flags();
        if (flags.contains(FileNodeFlags::symlink)) ++stats.symlinkCount;
        if (flags.contains(FileNodeFlags::package)) ++stats.packageCount;
        if (flags.contains(FileNodeFlags::mountPoint)) ++stats.mountPointCount;
        if (flags.contains(FileNodeFlags::hardlinkDuplicate)) {
            ++stats.hardlinkDuplicateCount;
            stats.hardlinkSavedBytes += node.size();
        }
        // Folders are listed by path and files only counted, so `inaccessibleCount` covers folders
        // alone.
        if (flags.contains(FileNodeFlags::inaccessible)) {
            if (node.isDirectory()) {
                inaccessible.push_back(node.path());
            } else {
                ++stats.inaccessibleEntryCount;
            }
        }
        // Only folders with attached children set the depth; a deeper empty or collapsed folder
        // does not raise it.
        if (node.isDirectory() && node.childCount() > 0) {
            stats.maximumDepth =
                std::max(stats.maximumDepth, static_cast<std::int64_t>(node.depth()));
        }
        return true;
    });
    stats.inaccessibleCount = static_cast<std::int64_t>(inaccessible.size());
    return ScanResult(root, stats, std::move(inaccessible), 0.0, Date{}, ScanOptions{});
}

NodeRef nodeAt(const NodeRef& root, std::string_view relativePath) {
    if (!root) return nullptr;
    const FileNode* current = root.get();
    for (std::string_view piece : pieces(relativePath)) {
        const FileNode* next = nullptr;
        // A finished tree carries no name map, so each level is searched from its first child.
        for (const FileNode* kid : current->children()) {
            if (kid->name() == piece) {
                next = kid;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        current = next;
    }
    return NodeRef(root, current);
}

}  // namespace tarnwick::testing
