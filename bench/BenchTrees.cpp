/*
 * Builds synthetic file trees in memory from fixed random seeds, without reading a disk. Nodes are
 * first created and given their parent, while each folder's children wait in a plain vector. A
 * second step then totals, sorts and attaches them. That step must run on a folder only after all
 * its subfolders, because it reads their finished sizes.
 */
#include "BenchTrees.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "TarnwickCore/Scan/internal/TreeBuilding.h"

namespace tarnwick::bench {

namespace {

const char* const kStems[] = {"report", "IMG_",  "main",  "index",  "libfoo",  "Cache", "data",
                              "notes",  "Movie", "build", "README", "package", "thumb", "backup"};
const char* const kExtensions[] = {".txt", ".jpg", ".cpp", ".json", ".so", ".db",
                                   ".mp4", ".md",  ".o",   ".png",  "",    ".log"};

// Sums only direct children, so a subfolder among `kids` must already hold its totals. An empty
// `kids` gives a folder of size 0.
void finish(FileTree& tree, FileNode* folder, std::vector<FileNode*>& kids) {
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    for (const FileNode* kid : kids) {
        size += kid->size();
        allocated += kid->allocatedSize();
    }
    folder->setSize(size);
    folder->setAllocatedSize(allocated);
    folder->setReclaimableSize(allocated);
    // Largest first, with equal sizes ordered by name.
    std::stable_sort(kids.begin(), kids.end(), [](const FileNode* a, const FileNode* b) {
        if (a->size() != b->size()) return a->size() > b->size();
        return a->name() < b->name();
    });
    internal::TreeBuilding::arena(tree).attachChildren(folder, kids);
}

// `serial` must differ between calls: no stem ends in a digit, so distinct serials give distinct
// names.
FileNode* makeFile(FileTree& tree, std::mt19937_64& rng, std::uint64_t serial) {
    const std::string name = std::string(kStems[rng() % std::size(kStems)]) +
                             std::to_string(serial) + kExtensions[rng() % std::size(kExtensions)];
    // Log-uniform sizes from 1 byte to about 4 GB.
    std::uniform_real_distribution<double> exponent(0, 32);
    const auto size = static_cast<std::int64_t>(std::exp2(exponent(rng)));
    FileNode* node = internal::TreeBuilding::arena(tree).makeRawNode(name, false, FileCategory::other, {});
    node->setSize(size);
    // Rounds up to whole 4096-byte blocks: 1 byte takes 4096, 4097 bytes take 8192.
    const std::int64_t allocated = (size + 4095) / 4096 * 4096;
    node->setAllocatedSize(allocated);
    node->setReclaimableSize(allocated);
    return node;
}

}  // namespace

GeneratedTree generateTree(std::size_t targetNodes) {
    GeneratedTree out;
    out.tree = FileTree::create();
    FileTree& tree = *out.tree;
    std::mt19937_64 rng(42);
    FileNode* root = internal::TreeBuilding::makeRoot(tree, "/home/bench", FileCategory::folder);
    std::vector<FileNode*> folders{root};
    std::vector<std::vector<FileNode*>> children(1);
    std::size_t count = 1;
    // `folders` grows while it is walked, which makes the tree breadth-first. Indexing stays valid
    // when push_back reallocates; an iterator or reference would not.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const int entries = 10 + static_cast<int>(rng() % 21);
        // Once `count` reaches the target, folders still queued get no entries and stay empty.
        for (int e = 0; e < entries && count < targetNodes; ++e) {
            FileNode* node;
            if (e < 3) {
                node = internal::TreeBuilding::arena(tree).makeRawNode("dir" + std::to_string(count), true,
                                                FileCategory::folder, {});
                folders.push_back(node);
                children.emplace_back();
            } else {
                node = makeFile(tree, rng, count);
            }
            node->setParent(folders[i]);
            children[i].push_back(node);
            ++count;
        }
    }
    // A folder is queued after its parent, so going backwards finishes children before the parent
    // that sums them.
    for (std::size_t i = folders.size(); i-- > 0;) finish(tree, folders[i], children[i]);
    out.nodeCount = count;
    out.root = tree.rootRef();
    return out;
}

GeneratedTree wideFolder(std::size_t childCount) {
    GeneratedTree out;
    out.tree = FileTree::create();
    FileTree& tree = *out.tree;
    std::mt19937_64 rng(7);
    FileNode* root = internal::TreeBuilding::makeRoot(tree, "/wide", FileCategory::folder);
    std::vector<FileNode*> kids;
    for (std::size_t i = 0; i < childCount; ++i) {
        FileNode* node = makeFile(tree, rng, i);
        node->setParent(root);
        kids.push_back(node);
    }
    finish(tree, root, kids);
    // The extra one is the root folder.
    out.nodeCount = childCount + 1;
    out.root = tree.rootRef();
    return out;
}

}  // namespace tarnwick::bench
