/*
 * Builds trees in memory through the tree's arena instead of reading a disk. Both functions make
 * raw nodes, set their sizes and parent, and gather them in plain vectors. A folder's children are
 * attached once their sizes are final and they stand in descending order of size. Allocated sizes
 * are set equal to logical ones throughout.
 */
#include "Support/GeneratedTrees.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/internal/TreeBuilding.h"

namespace tarnwick::testing {

NodeRef generatedTree(std::size_t target) {
    auto tree = FileTree::create();
    auto& arena = internal::TreeBuilding::arena(*tree);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> exponent(0, 32);
    FileNode* root = internal::TreeBuilding::makeRoot(*tree, "/home", FileCategory::folder);
    std::vector<FileNode*> folders{root};
    std::vector<std::vector<FileNode*>> children(1);
    std::size_t count = 1;
    // `folders` grows while it is walked and so serves as the breadth-first queue; `children[i]`
    // belongs to `folders[i]`, so the two vectors must grow together. The root counts as a node: a
    // target of 0 or 1 gives the root alone.
    for (std::size_t i = 0; i < folders.size() && count < target; ++i) {
        const int entries = 10 + static_cast<int>(rng() % 21);
        for (int e = 0; e < entries && count < target; ++e, ++count) {
            // Appended, not "n" + …, which GCC 12 at -O3 takes for an
            // overlapping copy (a known false -Wrestrict).
            FileNode* node = arena.makeRawNode(std::string("n").append(std::to_string(count)), e < 3,
                                               FileCategory::other, {});
            if (e < 3) {
                folders.push_back(node);
                children.emplace_back();
            } else {
                // Raising 2 to an even spread of exponents makes small files as frequent as large
                // ones: 10.5 gives 1448 bytes after truncation.
                const auto size = static_cast<std::int64_t>(std::exp2(exponent(rng)));
                node->setSize(size);
                node->setAllocatedSize(size);
            }
            node->setParent(folders[i]);
            children[i].push_back(node);
        }
    }
    // A folder is queued after its parent, so going backwards settles every subfolder's size
    // before its parent sums and sorts it.
    for (std::size_t i = folders.size(); i-- > 0;) {
        std::int64_t size = 0;
        for (const FileNode* kid : children[i]) size += kid->size();
        folders[i]->setSize(size);
        folders[i]->setAllocatedSize(size);
        std::stable_sort(children[i].begin(), children[i].end(),
                         [](const FileNode* a, const FileNode* b) { return a->size() > b->size(); });
        arena.attachChildren(folders[i], children[i]);
    }
    return tree->rootRef();
}

NodeRef wideFolder(std::size_t count, std::int64_t size, std::int64_t first) {
    auto tree = FileTree::create();
    auto& arena = internal::TreeBuilding::arena(*tree);
    FileNode* root = internal::TreeBuilding::makeRoot(*tree, "/wide", FileCategory::folder);
    std::vector<FileNode*> kids;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Appended: see generatedTree.
        FileNode* node = arena.makeRawNode(std::string("f").append(std::to_string(i)), false, FileCategory::other, {});
        // With count 3, size 10 and first 50 the files hold 50, 10 and 10, a total of 70. A
        // `first` below `size` is allowed too; the sort then moves "f0" to the end.
        node->setSize(i == 0 && first > 0 ? first : size);
        node->setAllocatedSize(node->size());
        node->setParent(root);
        total += node->size();
        kids.push_back(node);
    }
    root->setSize(total);
    root->setAllocatedSize(total);
    std::stable_sort(kids.begin(), kids.end(),
                     [](const FileNode* a, const FileNode* b) { return a->size() > b->size(); });
    arena.attachChildren(root, kids);
    return tree->rootRef();
}

}  // namespace tarnwick::testing
