// TreeBuilder: builds `FileNode` trees by hand for tests, with chosen names,
// sizes and flags, finished the way a scan finishes them (folder totals
// bottom-up, children ordered by size then name), without touching the disk.
//
//   TreeBuilder b("/r");
//   b.file("a/x.txt", 10);
//   b.file("a/y.bin", 30, {.allocatedSize = 4096});
//   b.folder("empty");
//   NodeRef root = b.build();
//   NodeRef x = nodeAt(root, "a/x.txt");
//
// It brings the engine-internal `internal::TreeBuilding` along, for the few
// tests that build or change a tree by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Scan/internal/TreeBuilding.h"

namespace tarnwick::testing {

// The fields of a file beyond its logical size.
struct FileOptions {
    std::optional<std::int64_t> allocatedSize{};  // defaults to the logical size
    std::optional<std::int64_t> privateSize{};    // when set, also reported
    std::uint32_t extFlags = 0;
    FileNodeFlags flags{};
    std::optional<FileCategory> category{};  // absent: the node classifies itself
    double modificationSeconds = kMissingTime;
    double accessSeconds = kMissingTime;
};

class TreeBuilder {
  public:
    // How `build` orders each folder's children.
    enum class Order {
        bySize,     // as a scan leaves them: size descending, then name (plain text order)
        insertion,  // in the order the test added them
    };

    // A builder whose root is named `rootName` (the whole root path).
    explicit TreeBuilder(std::string rootName = "/root");

    // Adds a file at `relativePath` ("a/b/c.txt"), creating missing folders.
    // Answers the node (writable until `build`).
    FileNode* file(std::string_view relativePath, std::int64_t size,
                   const FileOptions& options = {});
    // Adds a folder at `relativePath` (or finds it), creating missing parents;
    // `flags` are added to the folder's flags. "" answers the root.
    FileNode* folder(std::string_view relativePath, FileNodeFlags flags = {},
                     std::optional<FileCategory> category = std::nullopt);
    // Adds a folder flagged `collapsed` that carries the totals of a subtree
    // that has no nodes.
    FileNode* collapsedFolder(std::string_view relativePath, std::int64_t size,
                              std::int32_t fileCount, std::int32_t directoryCount);

    // Makes the entries at `relativePaths` (added before `build`) the names of
    // one file with several names, all in the tree, that frees `reclaimable`
    // bytes when they all go. A path below a collapsed folder is a name
    // inside it, which has no node. `build` records the group in the tree.
    void linkGroup(std::int64_t reclaimable, std::vector<std::string> relativePaths);

    // Finishes the tree with the scan's own totals pass: every folder that is
    // not collapsed gets the sums of its children (inaccessible entries and
    // hard-link duplicates add no bytes; inaccessible entries count no file),
    // and children are ordered by `order`. Call once; the builder is spent
    // afterwards.
    NodeRef build(Order order = Order::bySize);

    // `build` wrapped in a `ScanResult` whose statistics are counted from the
    // finished tree and whose `inaccessiblePaths` are the inaccessible
    // folders' paths.
    ScanResult buildResult(Order order = Order::bySize);

    // The tree being built.
    const std::shared_ptr<FileTree>& tree() const { return tree_; }

  private:
    FileNode* child(FileNode* parent, std::string_view name) const;
    FileNode* ensureFolder(std::string_view relativePath);

    std::shared_ptr<FileTree> tree_;
    FileNode* root_;
    std::unordered_map<FileNode*, std::vector<FileNode*>> children_;
    // Each folder's children by name, so that a folder of many entries is
    // built in linear time.
    std::unordered_map<FileNode*, std::unordered_map<std::string, FileNode*>> names_;
    bool built_ = false;
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> linkGroups_;
};

// The node at `relativePath` below `root` ("" answers the root), sharing
// ownership of the tree; null when there is none.
NodeRef nodeAt(const NodeRef& root, std::string_view relativePath);

}  // namespace tarnwick::testing
