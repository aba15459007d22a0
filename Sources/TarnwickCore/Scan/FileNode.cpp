/*
 * Answers questions about a finished scan tree and carves the nodes of that tree out of bulk
 * memory. A node is built by an arena, its raw name copied in right behind its fields; children
 * arrays come from the same storage and are then installed on the parent, which numbers their
 * rows. The queries climb parent pointers or walk children with a list of their own, and hand out
 * pointers into that storage. The root carries the address of its tree just in front of itself, so
 * a node finds its owner by climbing. Arenas start with small blocks and may later take slices of
 * huge pages shared under a lock.
 */
#include "TarnwickCore/Scan/FileNode.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Platform/PageMemory.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Scan/FileClassifier.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

// 92 bytes of fields; the name begins in the last 4 (see `FileNode::nameOffset`).
static_assert(sizeof(FileNode) == 96, "FileNode must stay compact: trees hold millions of nodes");
static_assert(std::is_trivially_destructible_v<FileNode>,
              "arenas free their blocks without running node destructors");

// nlohmann::json finds this function by argument-dependent lookup, so it has to stay in the
// namespace of `FileNodeFlags`.
void to_json(nlohmann::json& json, FileNodeFlags flags) {
    json = flags.rawValue;
}

// ---------------------------------------------------------------------------
// FileNode

FileNode::FileNode(std::uint32_t nameLength, bool isDirectory, FileCategory category,
                   FileNodeFlags flags)
    : nameLength_(nameLength),
      fileCount_(isDirectory ? 0 : 1),
      flags_(flags.rawValue),
      category_(static_cast<std::uint8_t>(category)),
      bits_(isDirectory ? kIsDirectory : 0) {
    // Two pointers (16), four 64-bit sizes (32), two doubles (16), five 32-bit numbers (20), the
    // flags (2), category and bits (1 each) and the row (4) make 92. Alignment to 8 rounds the
    // node up to 96, which leaves the 4 bytes where the name starts. A new or reordered field
    // changes this sum.
    static_assert(nameOffset() == 92, "the name begins right behind the last field");
}

// The order of the tests is the rule. With 8192 bytes allocated and a reported private size of
// 4096 the answer is 4096; a reported 0 answers 0 and does not fall back to the allocated size.
std::int64_t FileNode::reclaimableBytes(std::int64_t allocatedSize, std::int64_t privateSize,
                                        bool reportsPrivateSize, bool dataless) {
    if (dataless) return 0;
    if (reportsPrivateSize) return std::max<std::int64_t>(privateSize, 0);
    return std::max<std::int64_t>(allocatedSize, 0);
}

// A file with 8192 bytes allocated and 4096 private shares 4096. Without a reported private size
// the field's 0 would make the whole file look shared, hence the early 0.
std::int64_t FileNode::sharedWithClones() const {
    if (isDirectory() || !sharesBlocksWithClones() || !reportsPrivateSize()) return 0;
    if (privateOrOwnSize_ >= allocatedSize_) return 0;
    std::int64_t shared = 0;
    // Sizes come from the file system; a nonsensical negative private size
    // must not turn into an overflow.
    if (__builtin_sub_overflow(allocatedSize_, privateOrOwnSize_, &shared)) {
        // The private size is known to be the smaller one here, so the difference can only
        // overflow upwards and the largest value is the right clamp.
        return std::numeric_limits<std::int64_t>::max();
    }
    return shared;
}

std::int64_t FileNode::size(SizeMode mode) const {
    return selectBySizeMode(mode, size_, allocatedSize_, reclaimableSize_);
}

// The reclaimable mode is settled first because it goes by the link count, not by the duplicate
// flag. Take a 4096-byte file with two recorded names, the second flagged as a duplicate: in the
// allocated mode they count 4096 and 0, in the reclaimable mode both count 0.
std::int64_t FileNode::countedSize(SizeMode mode) const {
    if (isDirectory()) return size(mode);
    if (mode == SizeMode::reclaimable) return freedSize();
    if (isHardlinkDuplicate()) return 0;
    return size(mode);
}

std::string FileNode::utf8Name() const {
    return utf8Lossy(name());
}

// Only a root's name is a whole path, so only there is the last component cut out.
std::string FileNode::displayName() const {
    if (parent_ != nullptr) return utf8Name();
    return utf8Lossy(PathUtil::lastComponent(name()));
}

// Climbs once to collect the names and add up their length, then appends them in reverse, so the
// string is allocated at most once. For "hosts" in "etc" under the root "/", the length is 6 + 4 =
// 10, exactly that of "/etc/hosts".
std::string FileNode::path() const {
    if (parent_ == nullptr) return std::string(name());

    // Names from this node up to, but not including, the root.
    std::vector<const FileNode*> chain;
    const FileNode* top = this;
    std::size_t length = 0;
    while (top->parent_ != nullptr) {
        chain.push_back(top);
        length += top->nameLength_ + 1;
        top = top->parent_;
    }

    std::string_view rootName = top->name();
    // Each name below brings its own "/" in front, so a root named "/" must shrink to nothing
    // here, or the path would begin with "//".
    if (!rootName.empty() && rootName.back() == '/') rootName.remove_suffix(1);
    std::string result;
    result.reserve(rootName.size() + length);
    result.append(rootName);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        result.push_back('/');
        result.append((*it)->name());
    }
    if (result.empty()) return "/";
    return result;
}

const FileNode* FileNode::root() const {
    const FileNode* node = this;
    while (node->parent_ != nullptr) node = node->parent_;
    return node;
}

std::size_t FileNode::depth() const {
    std::size_t count = 0;
    for (const FileNode* node = parent_; node != nullptr; node = node->parent_) ++count;
    return count;
}

std::vector<const FileNode*> FileNode::ancestors() const {
    std::vector<const FileNode*> result;
    for (const FileNode* node = parent_; node != nullptr; node = node->parent_) {
        result.push_back(node);
    }
    return result;
}

std::vector<const FileNode*> FileNode::breadcrumb() const {
    std::vector<const FileNode*> result;
    for (const FileNode* node = this; node != nullptr; node = node->parent_) {
        result.push_back(node);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

// The cap matters when the folder's total leaves out a hard-link duplicate: a file of 100 bytes in
// a folder that counts 60 answers 1, not 1.67. The test for a size below 1 also keeps the division
// away from zero.
double FileNode::percentOfParent() const {
    if (parent_ == nullptr || parent_->size_ < 1) return 0;
    return std::min(1.0, static_cast<double>(size_) / static_cast<double>(parent_->size_));
}

double FileNode::percentOfRoot() const {
    const FileNode* top = root();
    // Tested before the size, so that even an empty root is all of itself.
    if (top == this) return 1;
    if (top->size_ < 1) return 0;
    return std::min(1.0, static_cast<double>(size_) / static_cast<double>(top->size_));
}

std::string FileNode::description() const {
    std::string text = displayName();
    text += ' ';
    text += ByteFormatter::string(size_, "0 bytes");
    if (isDirectory()) {
        text += " (";
        text += std::to_string(childCount_);
        text += " items)";
    }
    return text;
}

// The folder count goes through its accessor because the field behind it holds the number of names
// when the node is a file.
DirectoryMeasurement FileNode::measurement() const {
    // What deleting the item frees: nothing for one name of several.
    return DirectoryMeasurement(size_, allocatedSize_, fileCount_, directoryCount(), false,
                                freedSize());
}

std::vector<const FileNode*> FileNode::descendants(std::int64_t limit) const {
    std::vector<const FileNode*> result;
    // Must come before the cast: a negative limit would turn into a huge unsigned cap.
    if (limit < 1) return result;
    const auto cap = static_cast<std::uint64_t>(limit);
    // The result list doubles as the breadth-first queue: every node in it is
    // expanded in turn until the list is full.
    auto take = [&](const FileNode* node) {
        for (const FileNode* child : node->children()) {
            // Checked before each append, so the list stops at exactly `cap` even in the middle of
            // a folder. With children A and B, and A1 and A2 inside A, a limit of 3 gives A, B,
            // A1.
            if (result.size() >= cap) return;
            result.push_back(child);
        }
    };
    take(this);
    // Goes by index because `take` appends to the same vector, which may move its storage and
    // would invalidate iterators.
    for (std::size_t next = 0; next < result.size() && result.size() < cap; ++next) {
        take(result[next]);
    }
    return result;
}

// Keeps a list sorted by size, never longer than the limit once a visit ends, and raises the entry
// threshold once it has overflowed. With a limit of 2, a minimum of 0 and sizes met as 5, 9, 7, 7,
// the list goes 5; 9 5; 9 7 with the 5 dropped and the threshold at 7. The second 7 passes the
// threshold, lands behind the first and is dropped again.
std::vector<const FileNode*> FileNode::largestFiles(std::int64_t limit,
                                                    std::int64_t minimumSize) const {
    std::vector<const FileNode*> result;
    if (limit < 1) return result;
    const auto cap = static_cast<std::uint64_t>(limit);
    std::int64_t threshold = minimumSize;
    forEachDescendant([&](const FileNode& node) {
        // Answers true for a folder as well, since false would make the walk skip everything
        // inside it.
        if (node.isDirectory() || node.size_ < threshold) return true;
        // After all entries of equal size, so the first one met stays first.
        auto position = std::upper_bound(
            result.begin(), result.end(), node.size_,
            [](std::int64_t size, const FileNode* entry) { return size > entry->size_; });
        result.insert(position, &node);
        if (result.size() > cap) {
            result.pop_back();
            threshold = std::max(result.back()->size_, minimumSize);
        }
        return true;
    });
    return result;
}

std::vector<const FileNode*> FileNode::outermostDirectories(std::string_view name) const {
    std::vector<const FileNode*> result;
    std::vector<const FileNode*> stack{this};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory()) continue;
        if (node != this && node->name() == name) {
            result.push_back(node);
            // Leaves the match's children off the stack: for "cache/b/cache" only the outer
            // "cache" is found.
            continue;
        }
        for (const FileNode* child : node->children()) {
            if (child->isDirectory()) stack.push_back(child);
        }
    }
    return result;
}

std::map<FileCategory, std::int64_t> FileNode::categoryBreakdown(bool useAllocatedSize) const {
    std::map<FileCategory, std::int64_t> totals;
    forEachDescendant([&](const FileNode& node) {
        if (!node.isDirectory() && !node.isHardlinkDuplicate()) {
            // The lookup creates a missing entry with a sum of 0, so a category whose files are
            // all empty still shows up.
            std::int64_t& sum = totals[node.category()];
            // Sizes are as large as a sparse file claims: clamp, never wrap.
            sum = saturatingAdd(sum, useAllocatedSize ? node.allocatedSize_ : node.size_);
        }
        return true;
    });
    return totals;
}

// Purely textual apart from the children's names: "." and ".." are not resolved but matched as
// names. Each piece costs a scan over one folder's children.
const FileNode* FileNode::node(std::string_view path) const {
    const std::string own = this->path();
    if (path == own) return this;

    std::string_view rest;
    if (!own.empty() && own.back() == '/') {
        if (!path.starts_with(own)) return nullptr;
        rest = path.substr(own.size());
    } else {
        // The length test comes first, since the character behind the prefix is read next. That
        // character must be "/", so that "/home/annex" is not taken for something below
        // "/home/ann".
        if (path.size() <= own.size() || !path.starts_with(own) || path[own.size()] != '/') {
            return nullptr;
        }
        rest = path.substr(own.size() + 1);
    }

    const FileNode* current = this;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // The last piece has no slash behind it; `npos + 1` would wrap to 0 and hand back the same
        // rest again, so this case is split off.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Drops the empty pieces of doubled or trailing slashes: "/home/ann/" asked of "/home/ann"
        // leaves no piece and answers this node.
        if (piece.empty()) continue;
        const FileNode* match = nullptr;
        for (const FileNode* child : current->children()) {
            if (child->name() == piece) {
                match = child;
                break;
            }
        }
        if (match == nullptr) return nullptr;
        current = match;
    }
    return current;
}

// The first loop only reads the tree and gathers every node; the lists are emptied afterwards by
// calls that allocate nothing. If memory runs out while collecting, the tree is still whole. Sizes
// and counts of files stay as they were.
void FileNode::detachDescendants() {
    if (childCount_ == 0) return;
    std::vector<FileNode*> collected;
    std::vector<FileNode*> stack{this};
    while (!stack.empty()) {
        FileNode* node = stack.back();
        stack.pop_back();
        for (FileNode* child : node->mutableChildren()) stack.push_back(child);
        collected.push_back(node);
    }
    for (FileNode* node : collected) node->setChildren(nullptr, 0);
}

// Keeps the pointer, not a copy, so the array must live as long as the node. Its entries must
// already be filled in, because the numbering at the end writes a row into each child.
void FileNode::setChildren(FileNode** children, std::size_t count) {
    // A folder cannot hold 2^32 entries on any file system; a count that does
    // not fit is a builder's bug, and truncating it would lose nodes silently.
    if (count > UINT32_MAX) std::abort();
    children_ = children;
    childCount_ = static_cast<std::uint32_t>(count);
    renumberChildren();
}

void FileNode::renumberChildren() {
    for (std::uint32_t i = 0; i < childCount_; ++i) children_[i]->row_ = i;
}

const FileTree* FileNode::tree() const {
    const FileNode* top = root();
    // Must be tested before the read below: without the slot, the bytes in front of a top node
    // belong to something else or lie outside its block.
    if ((top->bits_ & kHasTreeSlot) == 0) return nullptr;
    const FileTree* owner = nullptr;
    // The slot ends where the root begins: with the slot at address 0x1000 the root lies at
    // 0x1008, and 8 bytes are read back from 0x1000.
    std::memcpy(&owner, reinterpret_cast<const char*>(top) - sizeof(FileTree*), sizeof owner);
    return owner;
}

std::uint64_t FileNode::scanSerial() const {
    const FileTree* owner = tree();
    return owner == nullptr ? 0 : owner->serial();
}

// ---------------------------------------------------------------------------
// NodeArena

NodeArena::NodeArena(NodeArena&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})),
      cursor_(std::exchange(other.cursor_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      nextBlockSize_(std::exchange(other.nextBlockSize_, kFirstBlockSize)),
      reservedBytes_(std::exchange(other.reservedBytes_, 0)),
      shared_(std::exchange(other.shared_, nullptr)) {}

// Taking over the other arena's blocks frees those this arena allocated itself, so nodes made in
// them must no longer be in use. The source's cursor and end are cleared too; otherwise it would
// go on carving from blocks it has given away.
NodeArena& NodeArena::operator=(NodeArena&& other) noexcept {
    if (this != &other) {
        blocks_ = std::exchange(other.blocks_, {});
        cursor_ = std::exchange(other.cursor_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        nextBlockSize_ = std::exchange(other.nextBlockSize_, kFirstBlockSize);
        reservedBytes_ = std::exchange(other.reservedBytes_, 0);
        shared_ = std::exchange(other.shared_, nullptr);
    }
    return *this;
}

// Pairs with the plain `::operator new` in `allocate`; the default deleter's `delete` expression
// would not match it.
void NodeArena::BlockDeleter::operator()(std::byte* block) const {
    ::operator delete(block);
}

// Unmaps whole mappings, not single slices, so every arena's nodes in them end together.
NodeArena::SharedBlocks::~SharedBlocks() {
    for (std::byte* mapping : mappings_) platform::unmapHugePageBlock(mapping);
}

std::byte* NodeArena::SharedBlocks::take() {
    // Slices divide a mapping evenly, so the cursor lands exactly on the end and the equality test
    // below is enough. Before the first call both are null, which also counts as used up.
    static_assert(platform::kHugePageBlockBytes % kSliceBytes == 0);
    // Held across the mapping as well, so that two workers finding the slices used up do not both
    // map a new block.
    std::lock_guard lock(mutex_);
    if (cursor_ == end_) {
        std::byte* mapping = platform::mapHugePageBlock();
        // Cursor and end stay equal, so the next call tries to map again.
        if (mapping == nullptr) return nullptr;
        // May throw: room is made before the mapping is owned.
        if (mappings_.size() == mappings_.capacity())
            mappings_.reserve(std::max<std::size_t>(8, 2 * mappings_.size()));
        mappings_.push_back(mapping);
        cursor_ = mapping;
        end_ = mapping + platform::kHugePageBlockBytes;
    }
    std::byte* slice = cursor_;
    cursor_ += kSliceBytes;
    return slice;
}

// Bump allocation: cut from the current block if the request fits, otherwise start a new one.
// Nothing handed out ever moves, which is what lets nodes hold plain pointers to each other.
void* NodeArena::allocate(std::size_t bytes, std::size_t alignment) {
    auto aligned = [alignment](std::byte* pointer) {
        // Rounds up to the alignment, which must be a power of two: 0x1005 with alignment 8
        // becomes 0x100C, masked to 0x1008.
        const auto address = reinterpret_cast<std::uintptr_t>(pointer);
        return reinterpret_cast<std::byte*>((address + alignment - 1) & ~(alignment - 1));
    };
    if (cursor_ != nullptr) {
        std::byte* start = aligned(cursor_);
        // Rounding up can carry `start` past the end; the first test keeps that negative distance
        // from becoming a huge unsigned number.
        if (start <= end_ && static_cast<std::size_t>(end_ - start) >= bytes) {
            cursor_ = start + bytes;
            return start;
        }
    }
    // A large request (a big folder's children array) gets a block of its own
    // so that the current block's free tail is not thrown away for it.
    if (bytes > kLargestBlockSize / 4) {
        // Reached above 256 KiB, for example by 40,000 child pointers (320,000 bytes). Cursor and
        // end are left alone, so small requests go on filling the current block.
        Block block(static_cast<std::byte*>(::operator new(bytes)));
        std::byte* start = block.get();
        blocks_.push_back(std::move(block));
        reservedBytes_ += bytes;
        return start;
    }
    // The added alignment leaves room for rounding the start up inside the new block.
    std::size_t size = std::max(nextBlockSize_, bytes + alignment);
    // Once the arena has grown to the slice size, it takes slices of the
    // shared huge pages (a small scan never gets that far).
    const bool slices = shared_ != nullptr && nextBlockSize_ >= SharedBlocks::kSliceBytes;
    std::byte* slice = nullptr;
    // Own blocks of 16, 32, 64 and 128 KiB come first; then the next size is 256 KiB and slices
    // begin. From there the size must stop doubling: at 512 KiB no request would fit a slice any
    // more. When no slice is to be had, the arena allocates a block itself and asks again next
    // time.
    if (slices && size <= SharedBlocks::kSliceBytes) slice = shared_->take();
    if (slice != nullptr) {
        size = SharedBlocks::kSliceBytes;
        cursor_ = slice;
    } else {
        // A request that does not fit a slice leaves the slices on for the next.
        if (!slices) nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockSize);
        Block block(static_cast<std::byte*>(::operator new(size)));
        blocks_.push_back(std::move(block));  // may throw: the block is freed, nothing changed
        cursor_ = blocks_.back().get();
    }
    end_ = cursor_ + size;
    reservedBytes_ += size;
    std::byte* start = aligned(cursor_);
    cursor_ = start + bytes;
    return start;
}

FileNode** NodeArena::allocateChildArray(std::size_t count) {
    if (count == 0) return nullptr;
    // Keeps to the limit of `setChildren`, before the count is multiplied by the pointer size.
    if (count > UINT32_MAX) std::abort();
    return static_cast<FileNode**>(allocate(count * sizeof(FileNode*), alignof(FileNode*)));
}

// The copy has to be filled before it is installed, since installing numbers the rows through it.
// Three children take 24 bytes and get rows 0, 1 and 2. An empty list installs a null array;
// children the parent had before keep their old parent pointer.
void NodeArena::attachChildren(FileNode* parent, std::span<FileNode* const> children) {
    FileNode** array = allocateChildArray(children.size());
    std::copy(children.begin(), children.end(), array);
    parent->setChildren(array, children.size());
    for (FileNode* child : children) child->setParent(parent);
}

FileNode* NodeArena::makeRawNode(std::string_view rawName, bool isDirectory, FileCategory category,
                                 FileNodeFlags flags) {
    // Names longer than 32 bits of length cannot come from a file system.
    if (rawName.size() > UINT32_MAX) std::abort();
    // One allocation for the node and its name, which `FileNode::name()` reads
    // right behind the last field (in what would be the node's tail padding).
    auto* storage = static_cast<char*>(allocate(nodeBytes(rawName.size()), alignof(FileNode)));
    return placeNode(storage, rawName, isDirectory, category, flags);
}

std::size_t NodeArena::nodeBytes(std::size_t nameLength) {
    // A 3-byte name ends at 95, yet the node still needs its full 96 bytes; a 10-byte name needs
    // 102, and the next node starts at 104.
    return std::max(sizeof(FileNode), FileNode::nameOffset() + nameLength);
}

// Callers check that the name's length fits 32 bits, as it is narrowed here. No terminating zero
// is written, so the name is readable only together with its length.
FileNode* NodeArena::placeNode(char* storage, std::string_view rawName, bool isDirectory,
                               FileCategory category, FileNodeFlags flags) {
    auto* node = new (storage)
        FileNode(static_cast<std::uint32_t>(rawName.size()), isDirectory, category, flags);
    // Must follow the construction: the name's first 4 bytes lie within the node's own 96, where
    // constructing the node may overwrite them.
    std::copy(rawName.begin(), rawName.end(), storage + FileNode::nameOffset());
    return node;
}

// The link count is not among the attributes: it stays 0, which reads as one name, until
// `setLinkCount` is called.
FileNode* NodeArena::makeNode(std::string_view name, const NodeAttributes& attributes) {
    FileCategory category;
    if (attributes.category) {
        category = *attributes.category;
    } else {
        const std::string extension = PathUtil::fileExtension(name);
        std::optional<FileCategory> found;
        if (attributes.isDirectory) {
            found = FileClassifier::classifyDirectory(name, extension, std::nullopt);
        } else {
            found = FileClassifier::classifyExtension(extension, name);
            // Asked only when the extension and name gave no answer.
            if (!found) found = FileClassifier::classifyByUTType(extension);
        }
        category =
            found.value_or(attributes.isDirectory ? FileCategory::folder : FileCategory::other);
    }

    FileNode* node = makeRawNode(name, attributes.isDirectory, category, attributes.flags);
    node->size_ = attributes.size;
    node->allocatedSize_ = attributes.allocatedSize;
    node->extFlags_ = attributes.extFlags;
    const bool dataless = attributes.flags.contains(FileNodeFlags::dataless);
    if (attributes.isDirectory) {
        // A folder's allocated size starts as its own entry's blocks.
        node->privateOrOwnSize_ = attributes.allocatedSize;
        node->reclaimableSize_ =
            FileNode::reclaimableBytes(attributes.allocatedSize, 0, false, dataless);
    } else {
        node->privateOrOwnSize_ = attributes.privateSize;
        node->setReportsPrivateSize(attributes.reportsPrivateSize);
        node->reclaimableSize_ =
            FileNode::reclaimableBytes(attributes.allocatedSize, attributes.privateSize,
                                       attributes.reportsPrivateSize, dataless);
    }
    // Covers the entry's own flags only, as a new folder has no children yet.
    node->setIncludesSharedCloneBlocks(FileNode::sharesCloneBlocks(attributes.extFlags));
    if (attributes.modificationDate) {
        node->modificationSeconds_ = secondsSinceReferenceDate(*attributes.modificationDate);
    }
    if (attributes.accessDate) {
        node->accessSeconds_ = secondsSinceReferenceDate(*attributes.accessDate);
    }
    return node;
}

// ---------------------------------------------------------------------------
// FileTree

std::shared_ptr<FileTree> FileTree::create() {
    // The constructor is private, which rules out `std::make_shared`. The shared owner is required
    // by `ref`, whose `shared_from_this` throws without one.
    return std::shared_ptr<FileTree>(new FileTree(nextScanSerial()));
}

FileNode* FileTree::makeRoot(std::string_view rawName, FileCategory category) {
    if (rawName.size() > UINT32_MAX) std::abort();
    // The tree's address goes in a slot in front of the root, so that any node
    // reaches its tree through its root without a pointer in every node.
    constexpr std::size_t slot = sizeof(FileTree*);
    // The arena aligns the slot, not the root; the root behind it is aligned only because the slot
    // is at least as large as the node's alignment.
    static_assert(alignof(FileNode) <= slot);
    auto* storage = static_cast<char*>(
        arena_.allocate(slot + NodeArena::nodeBytes(rawName.size()), alignof(FileNode)));
    const FileTree* self = this;
    // The stored address stays right because a `FileTree` can be neither copied nor moved.
    std::memcpy(storage, &self, slot);
    FileNode* root = NodeArena::placeNode(storage + slot, rawName, true, category, {});
    // Set after the construction, which starts the bits afresh, and only once the slot is filled,
    // because `FileNode::tree` trusts this bit.
    root->bits_ = static_cast<std::uint8_t>(root->bits_ | FileNode::kHasTreeSlot);
    root_ = root;
    return root;
}

// The node is not checked against this tree; one from another tree would get a reference that
// keeps the wrong tree alive.
NodeRef FileTree::ref(const FileNode* node) const {
    if (node == nullptr) return nullptr;
    return NodeRef(shared_from_this(), node);
}

std::size_t FileTree::reservedBytes() const {
    // Guards the absorbed total only. The tree's own arena has no lock, so no other thread may be
    // making nodes in it during this call.
    std::lock_guard lock(absorbedMutex_);
    return absorbedBytes_ + arena_.reservedBytes();
}

}  // namespace tarnwick
