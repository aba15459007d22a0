/*
 * Answers, for files that have several names (hard links) in a scanned tree, which names lie at or
 * inside a folder, which folder holds them all, and how many bytes go when several items are
 * deleted together. `FileTree` keeps the names in groups and builds one `LinkIndex` on first need.
 * Its constructor lays the names out depth first, so that a folder's names form one run of
 * `ordered_`, and sorts the groups by holder. The lookups then turn a node or a path into such a
 * run, and `freedTogether` counts the names per group over separate runs. `PathPieces` supplies
 * the order that keeps runs unbroken below a collapsed folder, whose contents have no nodes of
 * their own.
 */
#include "TarnwickCore/Scan/LinkIndex.h"

#include <algorithm>
#include <array>
#include <utility>

#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/internal/CollapsedNames.h"

namespace tarnwick {

namespace {

// A path below a collapsed folder in the pieces it is kept in, read as if
// joined: the path of the folder a name lies in, "/" and the name, or one
// piece.
class PathPieces {
  public:
    explicit PathPieces(std::string_view whole) : pieces_{whole}, count_(1) {}
    // A name directly in the collapsed folder has an empty `insideFolder` and must not get a
    // leading "/", or it would not equal the same path given whole: "f" stays "f", while folder
    // "a" and name "f" read as "a/f".
    explicit PathPieces(const FileTree::LinkName& name) {
        if (name.insideFolder.empty()) {
            pieces_[0] = name.insideName;
            count_ = 1;
        } else {
            pieces_ = {name.insideFolder, "/", name.insideName};
            count_ = 3;
        }
    }

    // Orders paths below one folder so that a path is followed directly by
    // everything inside it: "/" sorts before every other byte ("a", "a/b",
    // "a-b").
    static int compare(const PathPieces& a, const PathPieces& b) {
        Reader x(a), y(b);
        for (;;) {
            // Both sides may be cut at different places, so each round compares only as much as
            // both pieces have left. With "a", "/", "b" against "a/b", the rounds take 1, 1 and 1
            // bytes, then both are empty and the result is 0.
            const std::string_view p = x.rest(), q = y.rest();
            if (p.empty() || q.empty()) {
                if (p.empty() == q.empty()) return 0;
                // The path that ends first is a prefix of the other and sorts before it, which
                // puts a folder ahead of its contents.
                return p.empty() ? -1 : 1;
            }
            const std::size_t n = std::min(p.size(), q.size());
            for (std::size_t i = 0; i < n; ++i) {
                // The cast to unsigned keeps bytes of 128 and above, as in UTF-8 names, behind
                // ASCII whether or not `char` is signed.
                const auto c = static_cast<unsigned char>(p[i] == '/' ? 0 : p[i]);
                const auto d = static_cast<unsigned char>(q[i] == '/' ? 0 : q[i]);
                if (c != d) return c < d ? -1 : 1;
            }
            x.skip(n);
            y.skip(n);
        }
    }

    // Whether the path is `path` or lies below it.
    bool atOrBelow(std::string_view path) const {
        Reader x(*this);
        while (!path.empty()) {
            const std::string_view p = x.rest();
            if (p.empty()) return false;
            const std::size_t n = std::min(p.size(), path.size());
            if (p.substr(0, n) != path.substr(0, n)) return false;
            x.skip(n);
            path.remove_prefix(n);
        }
        // The match must end at a piece of the path, not within a name: for `path` "a", "a/b"
        // leaves "/b" and counts, while "a-b" leaves "-b" and does not.
        const std::string_view after = x.rest();
        return after.empty() || after.front() == '/';
    }

  private:
    // Where a reading of the pieces stands.
    class Reader {
      public:
        explicit Reader(const PathPieces& path) : path_(path) {}
        // What is left of the current piece; empty at the end.
        std::string_view rest() {
            // A loop rather than a single step, so that empty pieces are passed over too; an empty
            // result therefore means the end of the whole path, which `compare` and `atOrBelow`
            // rely on.
            while (piece_ < path_.count_ && at_ == path_.pieces_[piece_].size()) {
                ++piece_;
                at_ = 0;
            }
            return piece_ < path_.count_ ? path_.pieces_[piece_].substr(at_) : std::string_view();
        }
        // `bytes` may be at most the length that `rest` last returned, since a skip does not carry
        // over into the next piece.
        void skip(std::size_t bytes) { at_ += bytes; }

      private:
        const PathPieces& path_;
        std::size_t piece_ = 0;
        std::size_t at_ = 0;
    };

    std::array<std::string_view, 3> pieces_;
    std::size_t count_ = 0;
};

// The order of two names below one collapsed folder, as `PathPieces::compare`
// has it; the names of one folder share its path, which is compared once.
int compareNamesBelow(const FileTree::LinkName& a, const FileTree::LinkName& b) {
    // Leaving out an equal prefix cannot change the order, so the result is the same as for the
    // full paths.
    if (a.insideFolder == b.insideFolder)
        return PathPieces::compare(PathPieces(a.insideName), PathPieces(b.insideName));
    return PathPieces::compare(PathPieces(a), PathPieces(b));
}

// The path `whole` with the leading `base` and one "/" taken off, when it
// lies below `base`; `base` may end in "/" (the root folder).
std::optional<std::string_view> below(std::string_view whole, std::string_view base) {
    if (!whole.starts_with(base)) return std::nullopt;
    std::string_view rest = whole.substr(base.size());
    // With base "/" the slash is already gone, so "/a" gives "a". With base "/a", the path "/a/b"
    // gives "b", but "/ab" is refused by the next check because "b" does not start with a slash.
    if (!base.empty() && base.back() == '/') return rest;
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return rest.substr(1);
}

}  // namespace

// --- FileTree's link members --------------------------------------------------------

FileTree::FileTree(std::uint64_t serial) : serial_(serial) {}

// Defined here, where `LinkIndex` is a complete type, as deleting the index through its
// `unique_ptr` requires.
FileTree::~FileTree() = default;

std::string FileTree::LinkName::insidePath() const {
    std::string path(insideFolder);
    if (!path.empty()) path.push_back('/');
    path.append(insideName);
    return path;
}

// Each entry of `linkNames_` is an address with a tag in its lowest bit: 0 for a node, 1 for a
// record inside a collapsed folder. This works only while both nodes and records lie at even
// addresses.
FileTree::LinkName FileTree::linkName(std::uint32_t index) const {
    const std::uintptr_t name = linkNames_[index];
    if ((name & 1) == 0) return {reinterpret_cast<const FileNode*>(name), {}, {}};
    // Subtracting 1 removes the tag. The node returned is then the collapsed folder's, shared by
    // all names inside it, and the two strings say where below it the name lies.
    const internal::CollapsedPlace place =
        internal::collapsedRecordPlace(reinterpret_cast<const char*>(name - 1));
    return {place.folder, place.head, place.name};
}

// Gives the size and allocated bytes of a file whose names all lie inside collapsed folders, and
// in at least two different ones. Any other group gives no value, including an empty one, for
// which `apart` stays false.
std::optional<std::pair<std::int64_t, std::int64_t>> FileTree::collapsedFileBytes(std::uint32_t group) const {
    const LinkGroup& g = linkGroups_[group];
    const char* first = nullptr;
    bool apart = false;
    for (std::uint32_t i = 0; i < g.nameCount; ++i) {
        const std::uintptr_t name = linkNames_[g.firstName + i];
        if ((name & 1) == 0) return std::nullopt;  // a name of its own holds them
        const char* record = reinterpret_cast<const char*>(name - 1);
        if (first == nullptr)
            first = record;
        else
            apart = apart || internal::collapsedRecordPlace(record).folder !=
                                 internal::collapsedRecordPlace(first).folder;
    }
    if (!apart) return std::nullopt;  // all in one folder: they move together
    const internal::CollapsedRecord record = internal::readCollapsedRecord(first);
    if (!record.hasBytes) return std::nullopt;
    return std::pair{record.size, record.allocated};
}

std::string FileTree::linkNamePath(std::uint32_t index) const {
    const LinkName name = linkName(index);
    std::string path = name.node->path();
    for (const std::string_view part : {name.insideFolder, name.insideName}) {
        if (part.empty()) continue;
        // The root's path may already end in "/", and a second slash would make a different
        // string. A node at "/r/lib" with the parts "a" and "f" gives "/r/lib/a/f"; empty parts
        // add nothing.
        if (path.back() != '/') path.push_back('/');
        path.append(part);
    }
    return path;
}

std::vector<std::string> FileTree::linkGroupPaths(const LinkGroup& group) const {
    std::vector<std::string> paths;
    paths.reserve(group.nameCount);
    for (std::uint32_t i = 0; i < group.nameCount; ++i)
        paths.push_back(linkNamePath(group.firstName + i));
    return paths;
}

// Finds the group through the index, because a node is not asked for its group directly. Null
// means a folder, or a file without an entry among the link names; with no groups in the tree the
// index is not even built.
const FileTree::LinkGroup* FileTree::linkGroupOf(const FileNode& name) const {
    if (linkGroupCount_ == 0 || name.isDirectory()) return nullptr;
    const LinkIndex& index = linkIndex();
    const std::span<const std::uint32_t> names = index.namesAtOrInside(&name);
    if (names.size() != 1 || linkName(names.front()).node != &name) return nullptr;
    return &linkGroups_[index.groupOfName(names.front())];
}

// With a holder the group's own sum is used. Otherwise the bytes come from the names that are file
// nodes, and the result is 0 when there are none.
std::int64_t FileTree::wholeFileBytes(const LinkGroup& group) const {
    if (group.holder != nullptr) return group.reclaimable;
    std::int64_t bytes = 0;
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const LinkName name = linkName(group.firstName + i);
        if (!name.isInside() && name.node != nullptr && !name.node->isDirectory())
            bytes = std::max(bytes, name.node->reclaimableSize());
    }
    return bytes;
}

FileTree::NamedFilesHere FileTree::namedFilesHeldBy(const FileNode* folder) const {
    if (linkGroupCount_ == 0 || folder == nullptr) return {};
    return linkIndex().namedFilesHeldBy(folder);
}

std::vector<std::vector<std::string>> FileTree::namedFilePathsHeldBy(const FileNode* folder) const {
    std::vector<std::vector<std::string>> paths;
    if (linkGroupCount_ == 0 || folder == nullptr) return paths;
    for (const std::uint32_t group : linkIndex().groupsHeldBy(folder))
        paths.push_back(linkGroupPaths(linkGroups_[group]));
    return paths;
}

const LinkIndex& FileTree::linkIndex() const {
    // Callers on several threads may arrive at once; one builds and the others wait. If building
    // throws, the flag stays unset and the next call tries again.
    std::call_once(linkIndexOnce_, [this] {
        linkIndex_ = std::make_unique<LinkIndex>(*this);
        // Stored only after construction has finished, with release order, so that a thread which
        // reads the pointer with acquire order and finds it set also sees the finished index.
        builtLinkIndex_.store(linkIndex_.get(), std::memory_order_release);
    });
    return *linkIndex_;
}

// --- LinkIndex -----------------------------------------------------------------------

LinkIndex::LinkIndex(const FileTree& tree) : tree_(tree) {
    const std::span<const FileTree::LinkGroup> groups = tree.linkGroups();
    // The containers stay empty then, and the lookups below find nothing.
    if (groups.empty() || tree.root() == nullptr) return;
    std::uint32_t names = 0;
    // The highest end of any group gives the number of names: groups {0, 2} and {2, 3} as first
    // name and count give 5.
    for (const FileTree::LinkGroup& g : groups) names = std::max(names, g.firstName + g.nameCount);
    groupOf_.assign(names, 0);
    for (std::uint32_t g = 0; g < groups.size(); ++g)
        for (std::uint32_t i = 0; i < groups[g].nameCount; ++i)
            groupOf_[groups[g].firstName + i] = g;

    // The names at each node, those inside a collapsed folder by the path below it.
    struct At {
        FileTree::LinkName place;
        std::uint32_t name;
    };
    std::vector<At> at;
    at.reserve(names);
    for (std::uint32_t i = 0; i < names; ++i) at.push_back({tree.linkName(i), i});
    std::sort(at.begin(), at.end(), [](const At& a, const At& b) {
        // `std::less` gives unrelated pointers a total order, which plain `<` does not promise.
        // The order of the addresses has no meaning; it only brings the names of one node
        // together.
        if (a.place.node != b.place.node) return std::less<>{}(a.place.node, b.place.node);
        return compareNamesBelow(a.place, b.place) < 0;
    });

    // Every node that holds a name, up to the root.
    places_.reserve(at.size() * 2);
    for (const At& a : at) {
        for (const FileNode* n = a.place.node; n != nullptr; n = n->parent())
            if (!places_.try_emplace(n).second) break;
    }

    // Depth first from the root, each node's children that hold names by name.
    const auto ownNames = [&at](const FileNode* node) {
        // `equal_range` calls the comparison both ways round, element first and node first, so it
        // looks at the type of its first argument to tell which one is the node.
        return std::equal_range(at.begin(), at.end(), node, [](const auto& a, const auto& b) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, At>)
                return std::less<>{}(a.place.node, b);
            else
                return std::less<>{}(a, b.place.node);
        });
    };
    struct Frame {
        const FileNode* node;
        Place* place;
        std::uint32_t next;
    };
    ordered_.reserve(names);
    std::vector<Frame> stack;
    // Writes a node's own names to `ordered_` before those of its children and leaves `all` open
    // until its frame is popped. A frame can keep a pointer to its place because no place is added
    // during this walk.
    const auto enter = [&](const FileNode* node) {
        Place& place = places_.find(node)->second;
        place.all.begin = place.own.begin = static_cast<std::uint32_t>(ordered_.size());
        const auto [first, last] = ownNames(node);
        for (auto it = first; it != last; ++it) ordered_.push_back(it->name);
        place.own.end = static_cast<std::uint32_t>(ordered_.size());
        place.children.begin = static_cast<std::uint32_t>(children_.size());
        for (const FileNode* child : node->children())
            if (places_.contains(child)) children_.push_back(child);
        place.children.end = static_cast<std::uint32_t>(children_.size());
        // Sorting up to the end of `children_` touches only this node's children, as they were
        // appended last. `rangeOf` searches them by name with a binary search and needs this
        // order.
        std::sort(children_.begin() + place.children.begin, children_.end(),
                  [](const FileNode* a, const FileNode* b) { return a->name() < b->name(); });
        stack.push_back({node, &place, place.children.begin});
    };
    if (places_.contains(tree.root())) enter(tree.root());
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.place->children.end) {
            // `next` moves on before `enter` pushes a frame: the push may reallocate the stack,
            // after which `frame` must not be used.
            enter(children_[frame.next++]);
            continue;
        }
        // By now all descendants have appended their names, so the run covers the whole subtree.
        // If a folder starts at 4 and its two children add 2 and 3 names, it gets 4 to 9.
        frame.place->all.end = static_cast<std::uint32_t>(ordered_.size());
        stack.pop_back();
    }

    // The groups by holder, with their sums.
    groupsByHolder_.resize(groups.size());
    for (std::uint32_t g = 0; g < groups.size(); ++g) groupsByHolder_[g] = g;
    std::sort(groupsByHolder_.begin(), groupsByHolder_.end(),
              [&groups](std::uint32_t a, std::uint32_t b) {
                  if (groups[a].holder != groups[b].holder)
                      return std::less<>{}(groups[a].holder, groups[b].holder);
                  // The tie by group number makes the order within a holder fixed, so
                  // `groupsHeldBy` returns ascending numbers.
                  return a < b;
              });
    for (std::uint32_t i = 0; i < groupsByHolder_.size(); ++i) {
        const FileTree::LinkGroup& g = groups[groupsByHolder_[i]];
        // A file with a name outside the tree: no folder holds it.
        if (g.holder == nullptr) continue;
        // Groups of one holder are neighbours after the sort, so a change of holder starts a new
        // entry. Holders F, F, G at positions 0 to 2 give F the run 0 to 2 and G the run 2 to 3.
        // `holders_` ends up in address order, as `holderOf` needs.
        if (holders_.empty() || holders_.back().folder != g.holder)
            holders_.push_back({g.holder, {i, i}, {}});
        Holder& h = holders_.back();
        h.groups.end = i + 1;
        ++h.sums.fileCount;
        h.sums.reclaimable = saturatingAdd(h.sums.reclaimable, g.reclaimable);
    }
}

LinkIndex::Range LinkIndex::rangeOf(const FileNode* node) const {
    if (node == nullptr) return {};
    const auto it = places_.find(node);
    return it == places_.end() ? Range{} : it->second.all;
}

LinkIndex::Range LinkIndex::rangeOf(std::string_view path) const {
    const FileNode* root = tree_.root();
    const auto top = places_.find(root);
    if (top == places_.end()) return {};
    const std::string_view rootPath = root->name();
    // A path above the root contains the whole tree: with the root at "/r", both "/r" and "/" give
    // all names.
    if (path == rootPath || below(rootPath, path)) return top->second.all;
    std::optional<std::string_view> rest = below(path, rootPath);
    if (!rest) return {};
    const Place* place = &top->second;
    std::string_view left = *rest;
    while (!left.empty()) {
        const std::size_t slash = left.find('/');
        const std::string_view piece = left.substr(0, slash);
        // An empty piece, from a doubled or trailing slash, goes down no level.
        if (piece.empty()) {
            left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
            continue;
        }
        const auto first = children_.begin() + place->children.begin;
        const auto last = children_.begin() + place->children.end;
        const auto child =
            std::lower_bound(first, last, piece,
                             [](const FileNode* n, std::string_view p) { return n->name() < p; });
        // The piece has no node that holds names. Either it lies inside a collapsed folder, and
        // the names kept at this node are searched, or nothing is there and the run comes out
        // empty.
        if (child == last || (*child)->name() != piece) {
            // Inside a collapsed folder: its names at or below `left`.
            const auto begin = ordered_.begin() + place->own.begin;
            const auto end = ordered_.begin() + place->own.end;
            const auto insideOf = [this](std::uint32_t name) {
                return PathPieces(tree_.linkName(name));
            };
            const PathPieces wanted(left);
            const auto from =
                std::lower_bound(begin, end, wanted, [&](std::uint32_t n, const PathPieces& p) {
                    return PathPieces::compare(insideOf(n), p) < 0;
                });
            // The sort order puts everything at or below `left` in one block starting at `from`,
            // so the first name outside ends it. For "a" among "a/b", "a/c", "a-b", the block is
            // the first two.
            const auto to = std::find_if(
                from, end, [&](std::uint32_t n) { return !insideOf(n).atOrBelow(left); });
            return {static_cast<std::uint32_t>(from - ordered_.begin()),
                    static_cast<std::uint32_t>(to - ordered_.begin())};
        }
        place = &places_.find(*child)->second;
        left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
    }
    return place->all;
}

std::uint32_t LinkIndex::namesLeft(const FileTree::LinkGroup& group, const RemovedNodes& removed) const {
    if (removed.isEmpty()) return group.nameCount;
    std::uint32_t left = 0;
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        // A name inside a collapsed folder goes with that folder.
        const FileNode* name = tree_.linkName(group.firstName + i).node;
        if (name != nullptr && !removed.contains(*name)) ++left;
    }
    return left;
}

std::int64_t LinkIndex::freedTogether(std::vector<Range> ranges, const RemovedNodes& removed) const {
    std::erase_if(ranges, [](const Range& r) { return r.begin >= r.end; });
    if (ranges.size() < 2) return 0;
    // Runs nest or are apart: a run inside another is part of that one.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        // At an equal start the longer run comes first, so the outer run is met before those
        // inside it. Runs 0-5, 0-2, 3-4 and 5-7 leave the items 0-5 and 5-7; equal runs leave one.
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<Range> items;
    for (const Range& r : ranges)
        if (items.empty() || r.begin >= items.back().end) items.push_back(r);
    // A single item has no other to free a file with.
    if (items.size() < 2) return 0;

    struct Tally {
        std::uint32_t names = 0;
        std::uint32_t firstItem = 0;
        bool several = false;
        // Where the file is whole again after an emptying deleted its other
        // names (`RemovedNodes::heldAgainAt`); null for every other file.
        const FileNode* heldAgain = nullptr;
    };
    const std::span<const FileTree::LinkGroup> groups = tree_.linkGroups();
    const bool anyRemoved = !removed.isEmpty();
    std::unordered_map<std::uint32_t, Tally> tallies;
    for (std::uint32_t item = 0; item < items.size(); ++item) {
        for (std::uint32_t at = items[item].begin; at < items[item].end; ++at) {
            const std::uint32_t name = ordered_[at];
            auto [it, fresh] = tallies.try_emplace(groupOf_[name]);
            Tally& t = it->second;
            // Asked once per group, at its first name, and only when something was removed at all.
            if (fresh && anyRemoved) t.heldAgain = removed.heldAgainAt(groups[groupOf_[name]]);
            // A name of such a file that lies in the Trash was emptied with
            // it; it is no item's to free.
            if (t.heldAgain != nullptr) {
                const FileNode* node = tree_.linkName(name).node;
                if (node == nullptr || removed.contains(*node)) continue;
            }
            // Tests the count and not `fresh`, because earlier names of the group may have been
            // skipped above without setting `firstItem`.
            if (t.names == 0) t.firstItem = item;
            t.several = t.several || t.firstItem != item;
            ++t.names;
        }
    }
    // The items free a file together when they hold, between them, all of
    // its names left in the tree and those are all the names it has now: as
    // scanned, or as an emptying counted them again. A file that lost a name
    // to the Trash without an emptying keeps it there, and frees nothing.
    std::int64_t total = 0;
    for (const auto& [group, t] : tallies) {
        // A file whose counted names all lie in one item is that item's own matter and would be
        // counted twice if added here.
        if (!t.several) continue;
        const FileTree::LinkGroup& g = groups[group];
        if (t.heldAgain != nullptr) {
            // Of three names, one emptied from the Trash and one in each of two items: 2 counted
            // equals 2 left, so the file's bytes are added.
            if (t.names == namesLeft(g, removed)) total = saturatingAdd(total, tree_.wholeFileBytes(g));
        } else if (t.names == g.nameCount && namesLeft(g, removed) == g.nameCount) {
            total = saturatingAdd(total, g.reclaimable);
        }
    }
    return total;
}

std::int64_t LinkIndex::bytesFreedTogether(std::span<const FileNode* const> items,
                                           const RemovedNodes& removed) const {
    if (items.size() < 2 || ordered_.empty()) return 0;
    std::vector<Range> ranges;
    ranges.reserve(items.size());
    for (const FileNode* item : items)
        if (item != nullptr && item->tree() == &tree_) ranges.push_back(rangeOf(item));
    return freedTogether(std::move(ranges), removed);
}

std::int64_t LinkIndex::bytesFreedTogether(std::span<const std::string> paths,
                                           const RemovedNodes& removed) const {
    if (paths.size() < 2 || ordered_.empty()) return 0;
    std::vector<Range> ranges;
    ranges.reserve(paths.size());
    // Paths that match no names give empty runs, which `freedTogether` drops. A folder and
    // something inside it count as one item there.
    for (const std::string& path : paths) ranges.push_back(rangeOf(path));
    return freedTogether(std::move(ranges), removed);
}

std::span<const std::uint32_t> LinkIndex::namesAtOrInside(const FileNode* node) const {
    const Range range = rangeOf(node);
    if (range.begin >= range.end) return {};
    // A view into `ordered_`, valid only as long as the index. Its values are name numbers for
    // `FileTree::linkName`, not group numbers.
    return std::span<const std::uint32_t>(ordered_).subspan(range.begin, range.end - range.begin);
}

// The search must use the same `std::less` order as the sort in the constructor. Null is never
// found, as groups without a holder get no entry.
const LinkIndex::Holder* LinkIndex::holderOf(const FileNode* folder) const {
    const auto it = std::lower_bound(
        holders_.begin(), holders_.end(), folder,
        [](const Holder& h, const FileNode* f) { return std::less<>{}(h.folder, f); });
    return it != holders_.end() && it->folder == folder ? &*it : nullptr;
}

std::span<const std::uint32_t> LinkIndex::groupsHeldBy(const FileNode* folder) const {
    const Holder* h = holderOf(folder);
    if (h == nullptr) return {};
    return std::span<const std::uint32_t>(groupsByHolder_)
        .subspan(h->groups.begin, h->groups.end - h->groups.begin);
}

FileTree::NamedFilesHere LinkIndex::namedFilesHeldBy(const FileNode* folder) const {
    const Holder* h = holderOf(folder);
    return h != nullptr ? h->sums : FileTree::NamedFilesHere{};
}

}  // namespace tarnwick
