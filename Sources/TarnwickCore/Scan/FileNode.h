// The file tree of a scan.
//
// Provides `FileNode` (one file, folder, symbolic link or other entry of a
// scanned tree), `FileNodeFlags` (its bit set), `NodeArena` (bulk storage in
// which nodes, their names and their children arrays are made) and `FileTree`
// (the owner of a whole tree: its arenas, its root and its scan serial).
//
// Memory: a tree may hold tens of millions of nodes, so a node is a compact
// final class without virtual functions (92 bytes of fields), made in bulk
// from an arena; its name is raw bytes in the arena right behind the fields,
// its children a contiguous array of pointers in the arena, its parent a plain
// non-owning pointer, its row in the parent a 32-bit index. Nothing is freed
// node by node: the arenas go when the last owner of the `FileTree` lets go.
//
// Building: only the scanner and the tests' tree builder make trees, through
// the engine-internal header Scan/internal/TreeBuilding.h; everything else sees a
// tree only through `const FileNode` (a `NodeRef`), so the setters below can
// never reach a finished tree.
//
// Ownership and threads: a `FileTree` is shared (`std::shared_ptr`), and a
// `NodeRef` (ScanTypes.h) to any of its nodes keeps the whole tree alive. The
// scanner builds a tree from several threads, each worker with its own
// `NodeArena`, then hands the arenas to the `FileTree`. Once a tree is handed
// out it is read-only (`const FileNode`), carries no lock, and any number of
// threads may read it and run the walks below at the same time. No operation
// here recurses: every walk keeps its own stack or queue.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// The extended-flag bits that mark a file sharing blocks with a clone: 0x01
// (some blocks shared) and 0x40 (every block shared).
inline constexpr std::uint32_t kSharedCloneFlags = 0x01 | 0x40;

class FileTree;
class LinkIndex;
namespace internal {
struct TreeBuilding;
}  // namespace internal

// ---------------------------------------------------------------------------
// FileNodeFlags

// The bit set of a node over an unsigned 16-bit raw value, with the usual set
// operations. Equality and hashing go by the raw value; it is stored (JSON)
// as its raw number.
struct FileNodeFlags {
    std::uint16_t rawValue = 0;

    constexpr FileNodeFlags() = default;
    constexpr explicit FileNodeFlags(std::uint16_t raw) : rawValue(raw) {}
    // The union of the listed members.
    constexpr FileNodeFlags(std::initializer_list<FileNodeFlags> members) {
        for (FileNodeFlags member : members) rawValue |= member.rawValue;
    }

    static const FileNodeFlags symlink;            // 1: a symbolic link; never followed
    static const FileNodeFlags package;            // 2: a folder whose extension marks a package
    static const FileNodeFlags hidden;             // 4: a name beginning with "."
    static const FileNodeFlags hardlinkDuplicate;  // 8: a further link; bytes counted elsewhere
    static const FileNodeFlags mountPoint;         // 16: a folder on another volume, not entered
    static const FileNodeFlags inaccessible;       // 32: failed to open/list, or unreadable entry
    static const FileNodeFlags excluded;           // 64: excluded by path or name; not entered
    static const FileNodeFlags special;            // 128: device, socket or pipe
    static const FileNodeFlags collapsed;          // 256: content folded into the folder
    static const FileNodeFlags dataless;           // 512: content not stored locally
    static const FileNodeFlags executable;         // 1024: a regular file with an execute bit

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Whether every bit of `other` is set here (true for an empty `other`).
    constexpr bool contains(FileNodeFlags other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    // Whether any bit of `other` is set here.
    constexpr bool intersects(FileNodeFlags other) const {
        return (rawValue & other.rawValue) != 0;
    }
    constexpr bool isSubset(FileNodeFlags of) const { return of.contains(*this); }
    constexpr bool isSuperset(FileNodeFlags of) const { return contains(of); }
    constexpr bool isDisjoint(FileNodeFlags with) const { return !intersects(with); }
    constexpr void insert(FileNodeFlags other) { rawValue |= other.rawValue; }
    constexpr void remove(FileNodeFlags other) {
        rawValue = static_cast<std::uint16_t>(rawValue & ~other.rawValue);
    }

    friend constexpr FileNodeFlags operator|(FileNodeFlags a, FileNodeFlags b) {
        return FileNodeFlags(static_cast<std::uint16_t>(a.rawValue | b.rawValue));
    }
    friend constexpr FileNodeFlags operator&(FileNodeFlags a, FileNodeFlags b) {
        return FileNodeFlags(static_cast<std::uint16_t>(a.rawValue & b.rawValue));
    }
    // Symmetric difference.
    friend constexpr FileNodeFlags operator^(FileNodeFlags a, FileNodeFlags b) {
        return FileNodeFlags(static_cast<std::uint16_t>(a.rawValue ^ b.rawValue));
    }
    // The bits of `a` that are not in `b`.
    friend constexpr FileNodeFlags operator-(FileNodeFlags a, FileNodeFlags b) {
        return FileNodeFlags(static_cast<std::uint16_t>(a.rawValue & ~b.rawValue));
    }
    constexpr bool operator==(const FileNodeFlags&) const = default;
};

inline constexpr FileNodeFlags FileNodeFlags::symlink{std::uint16_t{1}};
inline constexpr FileNodeFlags FileNodeFlags::package{std::uint16_t{2}};
inline constexpr FileNodeFlags FileNodeFlags::hidden{std::uint16_t{4}};
inline constexpr FileNodeFlags FileNodeFlags::hardlinkDuplicate{std::uint16_t{8}};
inline constexpr FileNodeFlags FileNodeFlags::mountPoint{std::uint16_t{16}};
inline constexpr FileNodeFlags FileNodeFlags::inaccessible{std::uint16_t{32}};
inline constexpr FileNodeFlags FileNodeFlags::excluded{std::uint16_t{64}};
inline constexpr FileNodeFlags FileNodeFlags::special{std::uint16_t{128}};
inline constexpr FileNodeFlags FileNodeFlags::collapsed{std::uint16_t{256}};
inline constexpr FileNodeFlags FileNodeFlags::dataless{std::uint16_t{512}};
inline constexpr FileNodeFlags FileNodeFlags::executable{std::uint16_t{1024}};

// The flags of folders whose content was never read (mask 0x70): mountPoint,
// inaccessible, excluded. A tree lookup answers nothing for such a node.
inline constexpr FileNodeFlags kUnreadContentFlags{std::uint16_t{0x70}};

// JSON form: the raw number.
void to_json(nlohmann::json& json, FileNodeFlags flags);

// ---------------------------------------------------------------------------
// NodeAttributes

// The arguments of the self-classifying node factory
// (`NodeArena::makeNode`), in the order of the node's fields. For a folder,
// `allocatedSize` is its own entry's blocks (`FileNode::ownAllocatedSize`),
// which the totals pass adds its children's to, and `privateSize` is not
// kept. Designated initializers make call sites readable:
//   arena.makeNode("a.txt", {.size = 10, .allocatedSize = 4096});
struct NodeAttributes {
    bool isDirectory = false;
    std::int64_t size = 0;           // logical bytes
    std::int64_t allocatedSize = 0;  // bytes allocated on disk
    std::optional<Date> modificationDate{};
    std::optional<Date> accessDate{};
    FileNodeFlags flags{};
    // The category; absent lets the node classify itself from its name.
    std::optional<FileCategory> category{};
    std::int64_t privateSize = 0;  // bytes not shared with clones
    bool reportsPrivateSize = false;
    std::uint32_t extFlags = 0;  // extended flags (0x01 may share blocks, 0x40 shares all)
};

// ---------------------------------------------------------------------------
// FileNode

// One file, folder, symbolic link or other entry of a scanned tree. Compared
// by identity: compare node addresses (`const FileNode*`). Made only by
// `NodeArena`; never copied, moved or deleted on its own.
//
// Reading: every const member may be called from any thread once the tree is
// finished. Writing: the members under "Scanner and builders only" are for the
// code that builds a tree (the scanner's workers, the test fixtures); a
// finished tree is read-only and is only ever handed out as `const FileNode`.
class FileNode final {
  public:
    // The value of a time field that holds no time (the most negative finite
    // double); reads as an absent date.
    static constexpr double missingTime = kMissingTime;

    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    // --- Stored fields -----------------------------------------------------

    // The entry's name as raw bytes (Linux names need not be UTF-8); for the
    // root, the whole normalized root path such as "/" or "/home/ann". Valid
    // as long as the tree lives. Use `utf8Name()` or `displayName()` for text
    // meant for people, JSON or CSV.
    std::string_view name() const {
        return {reinterpret_cast<const char*>(this) + nameOffset(), nameLength_};
    }
    // The folder node that holds this node; null for the root. Non-owning.
    const FileNode* parent() const { return parent_; }
    // The children, in their stored order (after a scan: size descending,
    // then name ascending). Empty for non-folders and for folders not entered
    // or collapsed.
    std::span<const FileNode* const> children() const {
        const FileNode* const* data = children_;
        return {data, childCount_};
    }
    std::size_t childCount() const { return childCount_; }
    // The index of this node in its parent's `children()`, without looking
    // at the siblings: `parent()->children()[row()] == this`. 0 for a root.
    // Kept by every builder that installs or reorders children, so it holds
    // for every node of a finished tree.
    std::size_t row() const { return row_; }
    // The tree that owns this node (reached through the root), or null for a
    // node that was not built into a `FileTree` (a loose node of an arena).
    // Costs one step per ancestor.
    const FileTree* tree() const;
    // The serial number of the scan that built this node's tree (see
    // `FileTree::serial`), so that a node of an older scan is recognised
    // after a rescan; 0 for a node without a tree.
    std::uint64_t scanSerial() const;
    // Logical (apparent) bytes; for a folder the sum over its subtree.
    std::int64_t size() const { return size_; }
    // Bytes allocated on disk; for a folder its own entry's blocks
    // (`ownAllocatedSize`) plus the sum over its subtree, as du counts it.
    std::int64_t allocatedSize() const { return allocatedSize_; }
    // Bytes of the file not shared with clones, as the file system reported;
    // 0 for a folder (no file system reports one for a folder).
    std::int64_t privateSize() const { return isDirectory() ? 0 : privateOrOwnSize_; }
    // For a folder: the bytes its own entry takes on disk (st_blocks × 512),
    // which its allocated and reclaimable sizes include besides its
    // children's. 0 for a non-folder, for a folder not counted (a mount
    // point, an excluded folder) and where the file system gives folders no
    // blocks of their own (tmpfs, Btrfs).
    std::int64_t ownAllocatedSize() const { return isDirectory() ? privateOrOwnSize_ : 0; }
    // Bytes that removing the item would free; for a folder its own blocks
    // plus what it counts for its children, and the bytes of every file
    // with several names all of which lie below it. A file with other names
    // keeps its own bytes here, though deleting it alone frees none of them
    // (`freedSize`, `countedSize`).
    std::int64_t reclaimableSize() const { return reclaimableSize_; }
    // Extended flags of the entry (0x01 may share blocks, 0x40 shares all).
    std::uint32_t extFlags() const { return extFlags_; }
    // Whether the file system reported `privateSize`.
    bool reportsPrivateSize() const { return (bits_ & kReportsPrivateSize) != 0; }
    // The item, or for a folder anything below it, shares blocks with clones.
    bool includesSharedCloneBlocks() const { return (bits_ & kIncludesSharedClones) != 0; }
    // For a folder: some node below it is flagged `hardlinkDuplicate`, whose
    // bytes the folder's totals leave out, so a file below may be larger than
    // the folder. Set by the pass that computes folder totals; false otherwise.
    bool containsHardlinkDuplicates() const { return (bits_ & kContainsHardlinkDuplicates) != 0; }
    // Non-folder nodes in the subtree (unreadable entries not counted); 1 for
    // a non-folder node.
    std::int32_t fileCount() const { return fileCount_; }
    // Folders below this node; 0 for a non-folder node.
    std::int32_t directoryCount() const { return isDirectory() ? directoryOrLinkCount_ : 0; }
    // For a file or symbolic link: its number of names (st_nlink) as the scan
    // met it; 1 for a folder and for a node whose count was not recorded.
    std::uint32_t linkCount() const {
        return isDirectory() || directoryOrLinkCount_ < 1
                   ? 1u
                   : static_cast<std::uint32_t>(directoryOrLinkCount_);
    }
    // A file with further names elsewhere: deleting this name alone frees
    // nothing, so its reclaimable bytes count only at the folder that holds
    // all of its names (see `countedSize`).
    bool hasOtherNames() const { return linkCount() > 1; }
    // Last modification/access in seconds since 2001-01-01 UTC, or
    // `missingTime`.
    double modificationSeconds() const { return modificationSeconds_; }
    double accessSeconds() const { return accessSeconds_; }
    bool isDirectory() const { return (bits_ & kIsDirectory) != 0; }
    FileNodeFlags flags() const { return FileNodeFlags(flags_); }
    FileCategory category() const { return static_cast<FileCategory>(category_); }

    // --- Static rules --------------------------------------------------------

    // Bytes that removing an item frees: 0 when dataless; else the private
    // size when reported; else the allocated size; never negative.
    static std::int64_t reclaimableBytes(std::int64_t allocatedSize, std::int64_t privateSize,
                                         bool reportsPrivateSize, bool dataless);
    // Whether extended flags contain 0x01 or 0x40 (`kSharedCloneFlags`).
    static bool sharesCloneBlocks(std::uint32_t extFlags) {
        return (extFlags & kSharedCloneFlags) != 0;
    }

    // --- Derived values (computed on every call) ------------------------------

    bool isSymlink() const { return flags().contains(FileNodeFlags::symlink); }
    bool isPackage() const { return flags().contains(FileNodeFlags::package); }
    bool isHidden() const { return flags().contains(FileNodeFlags::hidden); }
    bool isHardlinkDuplicate() const { return flags().contains(FileNodeFlags::hardlinkDuplicate); }
    // `extFlags` contains 0x01 or 0x40.
    bool sharesBlocksWithClones() const { return sharesCloneBlocks(extFlags_); }
    // For a non-folder that shares clone blocks and reports its private size:
    // allocated minus private size, at least 0; 0 in every other case.
    std::int64_t sharedWithClones() const;
    // size, allocatedSize or reclaimableSize for the mode: the item's own
    // bytes, as the inspector shows them.
    std::int64_t size(SizeMode mode) const;
    // What this node's folder counts for it in `mode`, so that a folder's
    // rows add up to it and no row is larger than its folder: a folder's
    // `size(mode)`; for a file, 0 where the folder leaves it out (a hard-link
    // duplicate in the apparent and allocated modes; in the reclaimable mode
    // a file with other names, whose bytes count only where all of its names
    // go) and `size(mode)` otherwise. Rows, cells, bars and listings show this.
    std::int64_t countedSize(SizeMode mode) const;
    // The bytes deleting this item alone frees: `reclaimableSize()`, except
    // 0 for a file with other names.
    std::int64_t freedSize() const { return hasOtherNames() ? 0 : reclaimableSize_; }
    // The times as dates; absent exactly when the seconds are `missingTime`.
    std::optional<Date> modificationDate() const { return optionalDate(modificationSeconds_); }
    std::optional<Date> accessDate() const { return optionalDate(accessSeconds_); }
    // The name as UTF-8 text, invalid byte sequences replaced by U+FFFD.
    std::string utf8Name() const;
    // The name people see, as UTF-8 text (invalid sequences replaced): the
    // name for a node with a parent; for the root, the last component of its
    // path ("/" stays "/").
    std::string displayName() const;
    // The absolute path (raw bytes): a root answers its name unchanged (a
    // root named "/x/" keeps its slash); below it, the root's name without
    // one trailing "/", then "/" and each name down to this node.
    std::string path() const;
    // The topmost ancestor, or this node when it has no parent.
    const FileNode* root() const;
    // The number of ancestors; 0 for the root.
    std::size_t depth() const;
    // Parent, grandparent, ... up to the root (nearest first); empty for a
    // root.
    std::vector<const FileNode*> ancestors() const;
    // The root first, down to and including this node.
    std::vector<const FileNode*> breadcrumb() const;
    // size / parent's size, at most 1; 0 without a parent or when the
    // parent's size is below 1.
    double percentOfParent() const;
    // 1 for the root itself; 0 when the root's size is below 1; else size /
    // root's size, at most 1.
    double percentOfRoot() const;
    // `displayName()`, a blank, the byte text of `size` ("0 bytes" for 0),
    // and for a folder " (" + the number of children + " items)".
    std::string description() const;
    // The node's sizes and counts as a measurement (`isMissing` false).
    DirectoryMeasurement measurement() const;

    // --- Walks and queries (explicit stacks; none recurses) --------------------

    // Visits this node, then its subtree depth first: a stack starts with this
    // node; the last node is taken off and visited; when the visitor answers
    // true, its children are pushed in their order (so the last child is
    // visited next); false skips that node's subtree.
    template <typename Visitor>
    void forEachDescendant(Visitor&& visitor) const;

    // The same walk with a visitor that answers `Result<bool, E>`; the first
    // error ends the walk and is answered. Absent when the walk completed.
    template <typename E, typename Visitor>
    [[nodiscard]] std::optional<E> forEachDescendantChecked(Visitor&& visitor) const;

    // Up to `limit` nodes below this one in breadth-first order (this node not
    // included); empty for a limit below 1.
    std::vector<const FileNode*> descendants(std::int64_t limit) const;

    // The `limit` largest non-folder nodes of the subtree (this node counts
    // when it is a file) by logical size, largest first; among equal sizes the
    // one met first by a depth-first walk comes first. Only files of at least
    // `minimumSize` bytes qualify. Empty for a limit below 1.
    std::vector<const FileNode*> largestFiles(std::int64_t limit, std::int64_t minimumSize) const;

    // The highest folders of the subtree whose name equals `name` (byte
    // equality); nothing inside a match is looked at, and this node itself is
    // never a match. In depth-first order of the walk.
    std::vector<const FileNode*> outermostDirectories(std::string_view name) const;

    // Bytes per category over the subtree, this node included: every
    // non-folder node not flagged `hardlinkDuplicate` adds its allocated size
    // (or logical size) to its category. Folders add nothing. A category has
    // an entry as soon as one counted node has it, even when its sum is 0.
    // Sums saturate at the limits of 64 bits.
    std::map<FileCategory, std::int64_t> categoryBreakdown(bool useAllocatedSize) const;

    // The node of the subtree at the absolute path `path` (raw bytes), or
    // null: the path must be this node's path, or begin with it followed by
    // "/" (no extra "/" when this path ends in "/"); the rest is split at "/",
    // empty pieces dropped, and each piece is matched against the children's
    // names by byte equality (the first matching child).
    const FileNode* node(std::string_view path) const;

    // --- Scanner and builders only (a finished tree is read-only) -------------

    // Empties the children lists of the whole subtree (this node first), with
    // an explicit stack; parent pointers stay. Nothing is freed here: the
    // nodes live in the tree's arenas until the tree goes. A node without
    // children is left unchanged. Only while no other thread reads the tree.
    void detachDescendants();

    // The parent pointer (non-owning). The caller keeps the tree consistent.
    void setParent(FileNode* parent) { parent_ = parent; }
    // Installs a children array (arena storage, see
    // `NodeArena::attachChildren`). The nodes' parent pointers are not
    // changed. `count` must fit 32 bits.
    void setChildren(FileNode** children, std::size_t count);
    // The children for reordering in place (sorting by size and name). Call
    // `renumberChildren` after reordering, so that every `row()` is right.
    std::span<FileNode*> mutableChildren() { return {children_, childCount_}; }
    // Sets each child's row to its index in the children array.
    void renumberChildren();

    void setSize(std::int64_t bytes) { size_ = bytes; }
    void setAllocatedSize(std::int64_t bytes) { allocatedSize_ = bytes; }
    // A folder keeps no private size: the call leaves a folder unchanged.
    void setPrivateSize(std::int64_t bytes) {
        if (!isDirectory()) privateOrOwnSize_ = bytes;
    }
    // The folder's own blocks (see `ownAllocatedSize`); a non-folder is left
    // unchanged. The totals pass starts each folder's sums from them.
    void setOwnAllocatedSize(std::int64_t bytes) {
        if (isDirectory()) privateOrOwnSize_ = bytes;
    }
    void setReclaimableSize(std::int64_t bytes) { reclaimableSize_ = bytes; }
    void setExtFlags(std::uint32_t extFlags) { extFlags_ = extFlags; }
    void setReportsPrivateSize(bool value) { setBit(kReportsPrivateSize, value); }
    void setIncludesSharedCloneBlocks(bool value) { setBit(kIncludesSharedClones, value); }
    void setContainsHardlinkDuplicates(bool value) { setBit(kContainsHardlinkDuplicates, value); }
    void setFileCount(std::int32_t count) { fileCount_ = count; }
    // A non-folder is left unchanged.
    void setDirectoryCount(std::int32_t count) {
        if (isDirectory()) directoryOrLinkCount_ = count;
    }
    // A folder is left unchanged; counts beyond 32 bits are held as the largest.
    void setLinkCount(std::uint32_t count) {
        if (!isDirectory())
            directoryOrLinkCount_ = static_cast<std::int32_t>(
                std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    }
    void setModificationSeconds(double seconds) { modificationSeconds_ = seconds; }
    void setAccessSeconds(double seconds) { accessSeconds_ = seconds; }
    void setFlags(FileNodeFlags flags) { flags_ = flags.rawValue; }
    void insertFlags(FileNodeFlags flags) { flags_ |= flags.rawValue; }
    void setCategory(FileCategory category) { category_ = static_cast<std::uint8_t>(category); }

  private:
    friend class NodeArena;
    friend class FileTree;

    static constexpr std::uint8_t kIsDirectory = 1;
    static constexpr std::uint8_t kReportsPrivateSize = 2;
    static constexpr std::uint8_t kIncludesSharedClones = 4;
    static constexpr std::uint8_t kContainsHardlinkDuplicates = 8;
    // The node is the root of a `FileTree` and the tree's address is stored
    // right in front of it (see `FileTree`'s root).
    static constexpr std::uint8_t kHasTreeSlot = 16;

    // Where the name's bytes begin: right behind the last field, in the
    // padding that would otherwise round the node up to a multiple of 8.
    static constexpr std::size_t nameOffset();

    // The name's bytes are stored by the arena directly after the node.
    FileNode(std::uint32_t nameLength, bool isDirectory, FileCategory category,
             FileNodeFlags flags);

    void setBit(std::uint8_t bit, bool value) {
        bits_ = static_cast<std::uint8_t>(value ? (bits_ | bit) : (bits_ & ~bit));
    }

    // Field order leaves no padding between the fields (92 bytes); the name's
    // bytes follow the last field in the node's arena storage, so no pointer
    // is spent on them and the row costs 4 bytes only on average.
    FileNode* parent_ = nullptr;
    FileNode** children_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t allocatedSize_ = 0;
    // The private size of a file, or the own blocks of a folder: a folder has
    // no private size, so one field serves both and the node stays compact.
    std::int64_t privateOrOwnSize_ = 0;
    std::int64_t reclaimableSize_ = 0;
    double modificationSeconds_ = kMissingTime;
    double accessSeconds_ = kMissingTime;
    std::uint32_t nameLength_;
    std::uint32_t childCount_ = 0;
    std::uint32_t extFlags_ = 0;
    std::int32_t fileCount_;
    // The folders below a folder, or the names (st_nlink) of a file: a file
    // has no folders below it, so one field serves both.
    std::int32_t directoryOrLinkCount_ = 0;
    std::uint16_t flags_;
    std::uint8_t category_;
    std::uint8_t bits_;
    std::uint32_t row_ = 0;
};

constexpr std::size_t FileNode::nameOffset() {
    return offsetof(FileNode, row_) + sizeof(std::uint32_t);
}

// ---------------------------------------------------------------------------
// NodeArena

// Bulk storage for nodes, their names and their children arrays. One arena
// belongs to one thread at a time (no lock inside): each scanner worker makes
// its nodes from its own arena and hands it to the `FileTree` with
// `FileTree::absorb` at the end. Memory is never given back piecemeal; it is
// freed with the arena or with the tree that absorbed it. Nodes and names
// stay at their addresses for as long as the storage lives, also after the
// arena has been moved or absorbed. Move-only.
class NodeArena {
  public:
    NodeArena() = default;
    // Moving takes the storage along; the source is left empty and usable.
    NodeArena(NodeArena&& other) noexcept;
    NodeArena& operator=(NodeArena&& other) noexcept;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // A node with the given name (copied into the arena) and attributes: no
    // parent and no children; `reclaimableSize` by
    // `FileNode::reclaimableBytes` (dataless from the flags);
    // `includesSharedCloneBlocks` from `extFlags`; fileCount 1 for a
    // non-folder, 0 for a folder; directoryCount 0; absent dates become
    // `missingTime`. Without a category the node classifies itself from its
    // name: a folder by `FileClassifier::classifyDirectory` (no path), else
    // `folder`; anything else by `classifyExtension`, then `classifyByUTType`,
    // else `other`.
    FileNode* makeNode(std::string_view name, const NodeAttributes& attributes);

    // A node with the given raw name (copied), kind, category and flags, no
    // parent, no children, all sizes 0, extFlags 0, fileCount 1 for a
    // non-folder and 0 for a folder, directoryCount 0, both times
    // `missingTime`. No classification: the scanner's fast path.
    FileNode* makeRawNode(std::string_view rawName, bool isDirectory, FileCategory category,
                          FileNodeFlags flags);

    // Uninitialized room for `count` child pointers (null for 0).
    FileNode** allocateChildArray(std::size_t count);

    // Copies `children` into an array of exactly their number in the arena,
    // installs it on `parent` and points each child's parent at `parent`.
    void attachChildren(FileNode* parent, std::span<FileNode* const> children);

    // Bytes obtained from the system for this arena's blocks.
    std::size_t reservedBytes() const { return reservedBytes_; }

  private:
    friend class FileTree;
    friend struct internal::TreeBuilding;

    // Large blocks that the arenas building one tree share, carved from
    // huge pages where the system offers them, so that a large scan takes
    // one page fault per 2 MiB of nodes rather than one per 4 KiB. The tree
    // owns them: they are freed with it. Thread-safe.
    class SharedBlocks {
      public:
        // The bytes of every block `take` answers.
        static constexpr std::size_t kSliceBytes = 256 * 1024;

        SharedBlocks() = default;
        SharedBlocks(const SharedBlocks&) = delete;
        SharedBlocks& operator=(const SharedBlocks&) = delete;
        ~SharedBlocks();

        // A block of `kSliceBytes`, aligned for any node; null when the
        // system has no memory to map (the arena then allocates its own).
        std::byte* take();

      private:
        std::mutex mutex_;
        std::byte* cursor_ = nullptr;
        std::byte* end_ = nullptr;
        std::vector<std::byte*> mappings_;
    };

    // Takes the arena's large blocks from `shared` from now on; `shared`
    // must outlive every node of the arena (the tree that absorbs it owns
    // it). Null: the arena allocates all its blocks itself.
    void shareLargeBlocks(SharedBlocks* shared) { shared_ = shared; }

    // Blocks the arena allocated itself; slices of `SharedBlocks` are not
    // kept here: they go with the shared blocks.
    struct BlockDeleter {
        void operator()(std::byte* block) const;
    };
    using Block = std::unique_ptr<std::byte, BlockDeleter>;

    void* allocate(std::size_t bytes, std::size_t alignment);
    // The bytes a node with a name of `nameLength` bytes takes.
    static std::size_t nodeBytes(std::size_t nameLength);
    // Constructs a node and its name at `storage` (room for `nodeBytes`).
    static FileNode* placeNode(char* storage, std::string_view rawName, bool isDirectory,
                               FileCategory category, FileNodeFlags flags);

    std::vector<Block> blocks_;
    std::byte* cursor_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t nextBlockSize_ = kFirstBlockSize;
    std::size_t reservedBytes_ = 0;
    SharedBlocks* shared_ = nullptr;

    static constexpr std::size_t kFirstBlockSize = 16 * 1024;
    static constexpr std::size_t kLargestBlockSize = 1024 * 1024;
};

// ---------------------------------------------------------------------------
// FileTree

// Owns a whole tree: its arenas, its root and the serial number of the scan
// that built it. Always held through a std::shared_ptr; `ref` turns any of its
// nodes into a `NodeRef` that keeps the tree alive, and every node finds its
// tree again through `FileNode::tree()`.
//
// Building (making the root, the arenas, absorbing workers' arenas) is open
// only to the engine-internal `internal::TreeBuilding` (Scan/internal/
// TreeBuilding.h). Threads: the read-only members may be called from any
// thread once the tree is built.
class FileTree : public std::enable_shared_from_this<FileTree> {
  public:
    // A new, empty tree (no root) with a fresh serial (`nextScanSerial`).
    static std::shared_ptr<FileTree> create();

    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    const FileNode* root() const { return root_; }

    // The serial number of the scan that built the tree (process-wide, see
    // `nextScanSerial`); a `ScanResult` over this tree carries the same one.
    std::uint64_t serial() const { return serial_; }

    // A shared reference to `node` (a node of this tree) that keeps the tree
    // alive; null for a null node.
    NodeRef ref(const FileNode* node) const;
    // `ref(root())`.
    NodeRef rootRef() const { return ref(root_); }

    // Bytes obtained from the system for all the tree's storage.
    std::size_t reservedBytes() const;

    // A file with several names, every one of them inside the tree: the
    // bytes deleting all of them frees, counted at `holder`, the smallest
    // folder that holds them all, and its names, `nameCount` of them from
    // `firstName` on (see `linkName`). Items that hold the names only
    // between them free the bytes together. A file with several names in
    // the tree and another outside it is a group too, with no holder and
    // nothing to free: its names are kept for the one that takes its bytes
    // when the name carrying them moves.
    // No member has a default: the scan makes the table without writing it
    // twice (`LinkGroup{}` is all zeros).
    struct LinkGroup {
        std::int64_t reclaimable;
        const FileNode* holder;
        std::uint32_t firstName;
        std::uint32_t nameCount;
    };
    // One name of a linked file: its node, or for a name inside a collapsed
    // folder (which has no node of its own) that folder and the path below
    // it (raw bytes, no leading "/"), in two parts: the path of the folder
    // the name lies in (`insideFolder`, empty when that is the collapsed
    // folder itself), which the names of that folder share, and the name
    // (`insideName`, empty for a node).
    struct LinkName {
        const FileNode* node = nullptr;
        std::string_view insideFolder;
        std::string_view insideName;

        bool isInside() const { return !insideName.empty(); }
        // The path below `node`, the two parts joined (made on every call).
        std::string insidePath() const;
    };
    // The scan's files with several names in the tree.
    std::span<const LinkGroup> linkGroups() const { return {linkGroups_.get(), linkGroupCount_}; }
    // The logical and allocated bytes of group `group`, when its names all
    // lie inside collapsed folders, and not all in one: no name is a node of
    // its own to read them from, and they pass to the folder of a name that
    // is left when the one carrying them moves.
    std::optional<std::pair<std::int64_t, std::int64_t>> collapsedFileBytes(std::uint32_t group) const;
    // Name `index` of the groups' names (a group's are `firstName` on).
    LinkName linkName(std::uint32_t index) const;
    // The path (raw bytes) of name `index`, made on every call.
    std::string linkNamePath(std::uint32_t index) const;
    // The paths of `group`'s names, made on every call.
    std::vector<std::string> linkGroupPaths(const LinkGroup& group) const;
    // The group that `name`, a file's own node, is a name of; null when it
    // is none (a file with one name in the tree, a folder, a node of another
    // tree). Builds `linkIndex` on the first call for a tree with groups.
    const LinkGroup* linkGroupOf(const FileNode& name) const;
    // What deleting every name of `group`'s file frees: its `reclaimable`
    // bytes where the tree holds all its names, else as a name that is a
    // node of its own keeps them (a file whose names outside the tree are
    // gone since the scan); 0 when no name tells (all inside collapsed
    // folders).
    std::int64_t wholeFileBytes(const LinkGroup& group) const;

    // What `namedFilesHeldBy` answers.
    struct NamedFilesHere {
        std::int64_t fileCount = 0;
        std::int64_t reclaimable = 0;
    };
    // The files whose names all lie in `folder`'s subtree but not all in one
    // child of it: the groups whose `holder` is `folder`. Cheap after the
    // first call on the tree (see `linkIndex`).
    NamedFilesHere namedFilesHeldBy(const FileNode* folder) const;
    // Their names' paths, one group per file (made when asked).
    std::vector<std::vector<std::string>> namedFilePathsHeldBy(const FileNode* folder) const;

    // The index over the link groups that places and holders are looked up
    // in; built once, by the first caller (any thread), then shared. A
    // caller that comes while another thread builds it waits for that build.
    const LinkIndex& linkIndex() const;
    // The index if it is built already, else null; never builds and never
    // waits. For the readers on a thread that must not wait (the interface's):
    // until it answers, they show what they know without it.
    const LinkIndex* builtLinkIndex() const { return builtLinkIndex_.load(std::memory_order_acquire); }

    ~FileTree();

  private:
    friend struct internal::TreeBuilding;

    explicit FileTree(std::uint64_t serial);

    // Makes the root in the tree's own arena, with the tree's address stored
    // in front of it so that `FileNode::tree()` can find it.
    FileNode* makeRoot(std::string_view rawName, FileCategory category);

    NodeArena::SharedBlocks sharedBlocks_;
    NodeArena arena_;
    mutable std::mutex absorbedMutex_;
    std::vector<NodeArena::Block> absorbed_;
    std::size_t absorbedBytes_ = 0;
    FileNode* root_ = nullptr;
    std::uint64_t serial_ = 0;
    std::unique_ptr<LinkGroup[]> linkGroups_;
    std::size_t linkGroupCount_ = 0;
    // Every group's names: a name's node, or for a name inside a collapsed
    // folder the address of the record the walk kept of it (that folder, the
    // path below it and the file's bytes; Scan/internal/CollapsedNames.h)
    // with the lowest bit set. The records lie in `collapsedRecords_`.
    std::unique_ptr<std::uintptr_t[]> linkNames_;
    std::size_t linkNameCount_ = 0;
    std::vector<std::unique_ptr<char[]>> collapsedRecords_;
    mutable std::once_flag linkIndexOnce_;
    mutable std::unique_ptr<LinkIndex> linkIndex_;
    // `linkIndex_` once built, for the readers that must not wait for it.
    mutable std::atomic<const LinkIndex*> builtLinkIndex_{nullptr};
};

// ---------------------------------------------------------------------------
// Template definitions

template <typename Visitor>
void FileNode::forEachDescendant(Visitor&& visitor) const {
    std::vector<const FileNode*> stack{this};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!visitor(*node)) continue;
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
}

template <typename E, typename Visitor>
std::optional<E> FileNode::forEachDescendantChecked(Visitor&& visitor) const {
    std::vector<const FileNode*> stack{this};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        Result<bool, E> answer = visitor(*node);
        if (!answer.ok()) return answer.error();
        if (!answer.value()) continue;
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    return std::nullopt;
}

}  // namespace tarnwick

template <>
struct std::hash<tarnwick::FileNodeFlags> {
    std::size_t operator()(tarnwick::FileNodeFlags flags) const noexcept {
        return std::hash<std::uint16_t>{}(flags.rawValue);
    }
};
