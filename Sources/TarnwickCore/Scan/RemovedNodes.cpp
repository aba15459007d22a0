#include "TarnwickCore/Scan/RemovedNodes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// A scanned figure with a change applied; never below zero.
std::int64_t afterChange(std::int64_t scanned, std::int64_t change) {
    return std::max<std::int64_t>(saturatingAdd(scanned, change), 0);
}

}  // namespace

const RemovedNodes& RemovedNodes::none() {
    // Never destroyed: job threads may still read it while the program exits.
    static const RemovedNodes& empty = *new RemovedNodes();
    return empty;
}

void RemovedNodes::insert(const NodeRef& node) {
    if (!node) return;
    // A node inside a removed folder is already gone from the figures above.
    const bool covered = contains(*node);
    if (!nodes_.insert(node.get()).second) return;
    if (!covered) leave(*node);
    ++changeCount_;
    snapshot_.reset();
    // Nodes of one tree share one owner; a set rarely spans more than a tree
    // or two, so a linear look is enough.
    const auto sameTree = [&](const NodeRef& owner) {
        return !owner.owner_before(node) && !node.owner_before(owner);
    };
    if (std::none_of(owners_.begin(), owners_.end(), sameTree)) owners_.push_back(node);
}

void RemovedNodes::addUpwards(ChangeTable& table, const FileNode* from, const Change& change) {
    for (const FileNode* at = from; at != nullptr; at = at->parent()) {
        Change& entry = table[at];
        for (std::size_t i = 0; i < entry.sizes.size(); ++i)
            entry.sizes[i] = saturatingAdd(entry.sizes[i], change.sizes[i]);
        entry.files = saturatingAdd(entry.files, change.files);
        entry.folders = saturatingAdd(entry.folders, change.folders);
    }
}

void RemovedNodes::leave(const FileNode& node) {
    const FileTree* tree = node.tree();
    const bool links = tree != nullptr && !tree->linkGroups().empty();
    if (node.parent() == nullptr && !links) return;
    Figures& figures = figures_.write();
    // What the node still counts for (earlier removals inside it, and bytes
    // a name inside it took over, are already in its own entry) now leaves
    // every folder above it.
    const auto found = figures.changes.find(&node);
    const Change own = found == figures.changes.end() ? Change{} : found->second;
    // An entry the scan could not read (refused, or gone between the
    // listing and its stat) counts for nothing in its folder's totals, so it
    // takes nothing from them when it leaves; the folders above still get
    // their entries, so that each of them knows something of the set lies
    // below it.
    const bool countedAbove = node.isDirectory() || !node.flags().contains(FileNodeFlags::inaccessible);
    Change gone;
    if (countedAbove) {
        for (const SizeMode mode : kAllSizeModes) {
            const auto i = static_cast<std::size_t>(mode);
            gone.sizes[i] = -afterChange(node.countedSize(mode), own.sizes[i]);
        }
        gone.files = -afterChange(node.fileCount(), own.files);
        gone.folders = -(afterChange(node.directoryCount(), own.folders) + (node.isDirectory() ? 1 : 0));
    }
    addUpwards(figures.changes, node.parent(), gone);
    // Only names that leave while another name of their file stays change
    // more; they lie outside the node, so its figures taken above stay right.
    if (links) leaveLinks(node, *tree, figures);
}

namespace {

// A name that is a file's node of its own (not a collapsed folder's).
bool isPlainName(const FileTree::LinkName& name) {
    return !name.isInside() && name.node != nullptr && !name.node->isDirectory();
}

// The bytes of a file with several names, read from a name that is a node of
// its own; when every name lies inside collapsed folders (which have no node
// for it), as the scan kept them beside the group; absent when it kept none
// (all the names lie in one collapsed folder, and move together).
std::optional<std::pair<std::int64_t, std::int64_t>> linkedFileBytes(
    const FileTree& tree, const FileTree::LinkGroup& group) {
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const FileTree::LinkName name = tree.linkName(group.firstName + i);
        if (isPlainName(name)) return std::pair{name.node->size(), name.node->allocatedSize()};
    }
    return tree.collapsedFileBytes(static_cast<std::uint32_t>(&group - tree.linkGroups().data()));
}

// The name that carried a group's bytes at scan time: the one name that is a
// node of its own and not flagged as a further name; failing that (every
// such name is a further one, and the rest lie inside collapsed folders),
// the smallest path inside a collapsed folder, as the scan picks it. `kNone`
// when several names carry the bytes (a scan that did not merge names).
std::uint32_t scanOwnerOf(const FileTree& tree, const FileTree::LinkGroup& group,
                          std::uint32_t kNone) {
    std::uint32_t owner = kNone;
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const FileTree::LinkName name = tree.linkName(group.firstName + i);
        if (!isPlainName(name) || name.node->isHardlinkDuplicate()) continue;
        if (owner != kNone) return kNone;
        owner = group.firstName + i;
    }
    if (owner != kNone) return owner;
    std::string best;
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        if (isPlainName(tree.linkName(group.firstName + i))) continue;
        std::string path = tree.linkNamePath(group.firstName + i);
        if (owner == kNone || comparePlainText(path, best) < 0) {
            owner = group.firstName + i;
            best = std::move(path);
        }
    }
    return owner;
}

bool isAtOrInside(const FileNode& node, const FileNode& folder) {
    for (const FileNode* at = &node; at != nullptr; at = at->parent()) {
        if (at == &folder) return true;
    }
    return false;
}

// Whether `node`, just inserted, takes a name of `group` that was left: one
// at or inside it that no node between them had taken before.
bool leavesANameLeft(const FileTree& tree, const FileTree::LinkGroup& group, const FileNode& node,
                     const std::function<bool(const FileNode&)>& takenBefore) {
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const FileNode* name = tree.linkName(group.firstName + i).node;
        if (name == nullptr || !isAtOrInside(*name, node)) continue;
        bool taken = false;
        for (const FileNode* at = name; at != &node && !taken; at = at->parent()) taken = takenBefore(*at);
        if (!taken) return true;
    }
    return false;
}

// The smallest node at or above every one of `nodes` (not empty, one tree).
const FileNode* commonNode(const std::vector<const FileNode*>& nodes) {
    const auto depth = [](const FileNode* node) {
        std::size_t levels = 0;
        for (; node->parent() != nullptr; node = node->parent()) ++levels;
        return levels;
    };
    const FileNode* common = nodes.front();
    std::size_t commonDepth = depth(common);
    for (const FileNode* other : nodes) {
        std::size_t otherDepth = depth(other);
        while (otherDepth > commonDepth) {
            other = other->parent();
            --otherDepth;
        }
        while (commonDepth > otherDepth) {
            common = common->parent();
            --commonDepth;
        }
        while (common != other) {
            common = common->parent();
            other = other->parent();
            --commonDepth;
        }
    }
    return common;
}

}  // namespace

bool RemovedNodes::countNames(const std::vector<NameCount>& counts) {
    bool changed = false;
    for (const NameCount& count : counts) {
        if (!countNamesOf(count)) continue;
        changed = true;
        counted_.push_back(count);
        // The figures point into the name's tree: the set keeps it alive.
        const NodeRef& name = count.name;
        const auto sameTree = [&](const NodeRef& owner) {
            return !owner.owner_before(name) && !name.owner_before(owner);
        };
        if (std::none_of(owners_.begin(), owners_.end(), sameTree)) owners_.push_back(name);
    }
    if (!changed) return false;
    namesCounted_ = true;
    ++changeCount_;
    snapshot_.reset();
    return true;
}

bool RemovedNodes::countNamesOf(const NameCount& count) {
    const NodeRef& name = count.name;
    if (!name || contains(*name)) return false;
    const FileTree* tree = name->tree();
    if (tree == nullptr) return false;
    constexpr auto kReclaimable = static_cast<std::size_t>(SizeMode::reclaimable);
    if (count.linkName == kSoleName) {
        // The file's only name in the tree: it frees the file once its other
        // names, outside the tree, are gone.
        if (name->isDirectory() || !name->hasOtherNames()) return false;
        const bool learnt = learnNamesNow(&Figures::soleNamesNow, name.get(), count.linkCount,
                                          name->linkCount());
        if (count.linkCount != 1) return learnt;
        const Figures* read = figures_.read();
        if (read != nullptr && read->soleNames.contains(name.get())) return learnt;
        Figures& figures = figures_.write();
        figures.soleNames.insert(name.get());
        Change freed;
        freed.sizes[kReclaimable] = name->reclaimableSize();
        addUpwards(figures.changes, name.get(), freed);
        return true;
    }
    if (tree->linkGroups().empty() || tree->linkName(count.linkName).node != name.get()) return false;
    const FileTree::LinkGroup& group = tree->linkGroups()[tree->linkIndex().groupOfName(count.linkName)];
    std::uint32_t scanned = 0;
    for (std::uint32_t i = 0; i < group.nameCount && scanned == 0; ++i) {
        const FileTree::LinkName at = tree->linkName(group.firstName + i);
        if (isPlainName(at)) scanned = at.node->linkCount();
    }
    const bool learnt = learnNamesNow(&Figures::groupNamesNow, &group, count.linkCount, scanned);
    std::vector<const FileNode*> left;
    for (std::uint32_t i = 0; i < group.nameCount; ++i) {
        const FileNode* at = tree->linkName(group.firstName + i).node;
        if (at != nullptr && !contains(*at)) left.push_back(at);
    }
    if (left.empty() || left.size() != count.linkCount) return learnt;
    const Figures* read = figures_.read();
    const bool broken = read != nullptr && read->broken.contains(&group);
    // A file the tree holds whole, that lost no name, counts as the scan
    // counted it.
    if (group.holder != nullptr && !broken) return learnt;
    if (read != nullptr && read->heldAgain.contains(&group)) return learnt;
    Figures& figures = figures_.write();
    if (!broken) figures.broken.emplace(&group, scanOwnerOf(*tree, group, kNoOwner));
    const FileNode* holder = commonNode(left);
    figures.heldAgain.emplace(&group, holder);
    Change freed;
    freed.sizes[kReclaimable] = tree->wholeFileBytes(group);
    addUpwards(figures.changes, holder, freed);
    return true;
}

template <typename Key>
bool RemovedNodes::learnNamesNow(std::unordered_map<Key, std::uint32_t> Figures::*table, Key key,
                                 std::uint32_t names, std::uint32_t scanned) {
    if (names == 0) return false;
    const Figures* read = figures_.read();
    if (read != nullptr) {
        const auto& known = read->*table;
        if (const auto found = known.find(key); found != known.end()) {
            if (found->second == names) return false;
        } else if (names == scanned) {
            return false;
        }
    } else if (names == scanned) {
        return false;
    }
    (figures_.write().*table)[key] = names;
    return true;
}

FileTree::NamedFilesHere RemovedNodes::namedFilesHeldAgain(const FileNode& folder) const {
    FileTree::NamedFilesHere here;
    const Figures* figures = figures_.read();
    if (figures == nullptr || figures->heldAgain.empty() || !folder.isDirectory()) return here;
    const FileTree* tree = folder.tree();
    if (tree == nullptr) return here;
    for (const auto& [group, holder] : figures->heldAgain) {
        // A name left that is a node of its own is held by itself.
        if (holder != &folder) continue;
        ++here.fileCount;
        here.reclaimable = saturatingAdd(here.reclaimable, tree->wholeFileBytes(*group));
    }
    return here;
}

void RemovedNodes::leaveLinks(const FileNode& node, const FileTree& tree, Figures& figures) {
    const LinkIndex& index = tree.linkIndex();
    const std::span<const std::uint32_t> names = index.namesAtOrInside(&node);
    if (names.empty()) return;
    std::vector<std::uint32_t> touched;
    touched.reserve(names.size());
    for (const std::uint32_t name : names) touched.push_back(index.groupOfName(name));
    std::sort(touched.begin(), touched.end());
    const std::span<const FileTree::LinkGroup> groups = tree.linkGroups();
    constexpr auto kReclaimable = static_cast<std::size_t>(SizeMode::reclaimable);
    for (std::size_t at = 0; at < touched.size();) {
        const std::uint32_t g = touched[at];
        std::size_t next = at;
        while (next < touched.size() && touched[next] == g) ++next;
        const auto inside = static_cast<std::uint32_t>(next - at);
        at = next;
        const FileTree::LinkGroup& group = groups[g];
        // A file whole again in the tree (`countNames`) keeps this name on
        // the disk, in the Trash: the node that freed it no longer does,
        // unless the node held it, whose figures left above.
        if (const auto again = figures.heldAgain.find(&group); again != figures.heldAgain.end()) {
            const FileNode* holder = again->second;
            if (isAtOrInside(*holder, node)) {
                figures.heldAgain.erase(again);
            } else if (isAtOrInside(node, *holder) &&
                       leavesANameLeft(tree, group, node, [&](const FileNode& at) { return containsNode(&at); })) {
                Change kept;
                kept.sizes[kReclaimable] = -tree.wholeFileBytes(group);
                addUpwards(figures.changes, holder, kept);
                figures.heldAgain.erase(again);
            }
        }
        // Every name leaves with the node: the node's own figures held the
        // file, and they left above.
        if (inside >= group.nameCount) continue;
        auto [entry, breaks] = figures.broken.try_emplace(&group, kNoOwner);
        if (breaks) {
            // The file keeps a name: the folder that held them all (above the
            // node, which holds only some) no longer frees it.
            entry->second = scanOwnerOf(tree, group, kNoOwner);
            Change freed;
            freed.sizes[kReclaimable] = -group.reclaimable;
            addUpwards(figures.changes, group.holder, freed);
        }
        const std::uint32_t owner = entry->second;
        if (owner == kNoOwner) continue;
        const FileNode* ownerNode = tree.linkName(owner).node;
        if (ownerNode == nullptr || !contains(*ownerNode)) continue;
        // The name carrying the bytes left (with the node, whose figures
        // held them): the smallest remaining path carries them now.
        std::uint32_t heir = kNoOwner;
        std::string best;
        for (std::uint32_t i = 0; i < group.nameCount; ++i) {
            const std::uint32_t name = group.firstName + i;
            const FileNode* at = tree.linkName(name).node;
            if (at == nullptr || contains(*at)) continue;
            std::string path = tree.linkNamePath(name);
            if (heir == kNoOwner || comparePlainText(path, best) < 0) {
                heir = name;
                best = std::move(path);
            }
        }
        entry->second = heir;
        if (heir == kNoOwner) continue;
        const auto bytes = linkedFileBytes(tree, group);
        if (!bytes) continue;
        Change taken;
        taken.sizes[static_cast<std::size_t>(SizeMode::apparent)] = bytes->first;
        taken.sizes[static_cast<std::size_t>(SizeMode::allocated)] = bytes->second;
        addUpwards(figures.changes, tree.linkName(heir).node, taken);
    }
}

void RemovedNodes::erase(const std::vector<const FileNode*>& nodes) {
    std::unordered_set<const FileNode*> leaving;
    for (const FileNode* node : nodes) {
        if (node != nullptr && containsNode(node)) leaving.insert(node);
    }
    if (leaving.empty()) return;
    // The set is built again from the nodes that stay, through `insert`, so
    // that the table is what inserting them gives, whatever `insert` counts.
    std::vector<NodeRef> staying;
    staying.reserve(nodes_.size() - leaving.size());
    for (const FileNode* node : nodes_) {
        if (leaving.contains(node)) continue;
        const FileNode* root = node->root();
        for (const NodeRef& owner : owners_) {
            if (owner->root() == root) {
                staying.emplace_back(owner, node);
                break;
            }
        }
    }
    const std::uint64_t count = changeCount_;
    std::vector<NameCount> counted = std::move(counted_);
    removeAll();
    for (const NodeRef& node : staying) insert(node);
    // What emptying deleted stays deleted.
    (void)countNames(counted);
    changeCount_ = count + 1;
    snapshot_.reset();
}

RemovedNodes RemovedNodes::removeAll() {
    // Swapped with a new set, so that no member is left behind by a list of
    // them kept here.
    RemovedNodes held;
    std::swap(held, *this);
    changeCount_ = held.changeCount_ + 1;
    return held;
}

std::size_t RemovedNodes::footprint() const { return nodes_.size() + counted_.size() + figures_.rowCount(); }

RemovedNodes::Snapshot RemovedNodes::snapshot() {
    if (snapshot_) return snapshot_;
    if (nodes_.empty() && changeCount_ == 0) {
        static const Snapshot empty = std::make_shared<const RemovedNodes>();
        return empty;
    }
    // The copy constructor copies every member: the node set is copied, and
    // the figures, marked shared first, are shared and copied by the set
    // itself only if it changes again.
    figures_.markShared();
    snapshot_ = std::make_shared<const RemovedNodes>(*this);
    return snapshot_;
}

bool RemovedNodes::contains(const FileNode& node) const {
    if (nodes_.empty()) return false;
    for (const FileNode* current = &node; current != nullptr; current = current->parent()) {
        if (containsNode(current)) return true;
    }
    return false;
}

const RemovedNodes::Change* RemovedNodes::changeOf(const FileNode& node) const {
    const Figures* figures = figures_.read();
    if (figures == nullptr || figures->changes.empty()) return nullptr;
    const auto found = figures->changes.find(&node);
    return found == figures->changes.end() ? nullptr : &found->second;
}

std::int64_t RemovedNodes::removedBelow(const FileNode& node, SizeMode mode) const {
    const Change* change = changeOf(node);
    return change == nullptr ? 0 : -change->sizes[static_cast<std::size_t>(mode)];
}

std::int64_t RemovedNodes::remainingSize(const FileNode& node, SizeMode mode) const {
    if (isEmpty()) return node.countedSize(mode);
    if (contains(node)) return 0;
    return remainingSizeOutside(node, mode);
}

std::int64_t RemovedNodes::remainingSizeOutside(const FileNode& node, SizeMode mode) const {
    const Change* change = changeOf(node);
    if (change == nullptr) return node.countedSize(mode);
    return afterChange(node.countedSize(mode), change->sizes[static_cast<std::size_t>(mode)]);
}

std::int64_t RemovedNodes::remainingFileCount(const FileNode& node) const {
    if (isEmpty()) return node.fileCount();
    if (contains(node)) return 0;
    const Change* change = changeOf(node);
    return afterChange(node.fileCount(), change ? change->files : 0);
}

std::int64_t RemovedNodes::remainingDirectoryCount(const FileNode& node) const {
    if (isEmpty()) return node.directoryCount();
    if (contains(node)) return 0;
    const Change* change = changeOf(node);
    return afterChange(node.directoryCount(), change ? change->folders : 0);
}

DirectoryMeasurement RemovedNodes::remainingMeasurement(const FileNode& node) const {
    if (!isEmpty() && contains(node)) {
        DirectoryMeasurement measurement = node.measurement();
        measurement.logicalSize = measurement.allocatedSize = measurement.reclaimableSize = 0;
        measurement.fileCount = measurement.directoryCount = 0;
        return measurement;
    }
    return remainingMeasurementOutside(node);
}

DirectoryMeasurement RemovedNodes::remainingMeasurementOutside(const FileNode& node) const {
    DirectoryMeasurement measurement = node.measurement();
    if (isEmpty()) return measurement;
    const Change* change = changeOf(node);
    if (change == nullptr) return measurement;
    const auto adjusted = [&](std::int64_t value, SizeMode mode) {
        return afterChange(value, change->sizes[static_cast<std::size_t>(mode)]);
    };
    // A file's measurement is its own bytes, which no removal changes; only
    // what deleting it frees grows, once its other names are gone
    // (`countNames`).
    if (!node.isDirectory()) {
        measurement.reclaimableSize = adjusted(measurement.reclaimableSize, SizeMode::reclaimable);
        return measurement;
    }
    measurement.logicalSize = adjusted(measurement.logicalSize, SizeMode::apparent);
    measurement.allocatedSize = adjusted(measurement.allocatedSize, SizeMode::allocated);
    measurement.reclaimableSize = adjusted(measurement.reclaimableSize, SizeMode::reclaimable);
    measurement.fileCount = afterChange(node.fileCount(), change->files);
    measurement.directoryCount = afterChange(node.directoryCount(), change->folders);
    return measurement;
}

bool RemovedNodes::containsExactly(const FileNode& node) const {
    return !nodes_.empty() && containsNode(&node);
}

NodeRef RemovedNodes::nearestSurvivingAncestor(const NodeRef& node) const {
    if (!node) return nullptr;
    const FileNode* candidate = node->parent();
    if (candidate == nullptr) return node;
    if (nodes_.empty()) return NodeRef(node, candidate);
    // Walking up once is enough: the first ancestor that is in the set makes
    // it and everything below it removed, so the answer is its parent or a
    // node further up, and the search goes on from there.
    const FileNode* survivor = candidate;
    for (const FileNode* current = candidate; current != nullptr; current = current->parent()) {
        if (containsNode(current)) survivor = current->parent();
    }
    if (survivor == nullptr) return NodeRef(node, node->root());
    return NodeRef(node, survivor);
}

bool RemovedNodes::intersectsSubtree(const FileNode& node) const {
    if (nodes_.empty()) return false;
    if (contains(node)) return true;
    // Each insertion enters every folder above the node in the figures
    // (`addUpwards`), so a folder without an entry holds nothing of the set.
    if (changeOf(node) == nullptr) return false;
    for (const FileNode* entry : nodes_) {
        for (const FileNode* current = entry->parent(); current != nullptr;
             current = current->parent()) {
            if (current == &node) return true;
        }
    }
    return false;
}

// --- What a change touched ---------------------------------------------------------------

bool RemovedNodes::figuresDiffer(const RemovedNodes& before, const RemovedNodes& after,
                                 const FileNode& node) {
    const bool gone = before.contains(node);
    if (gone != after.contains(node)) return true;
    if (gone) return false;
    if (before.figures_.read() == after.figures_.read()) return false;
    const Change* was = before.changeOf(node);
    const Change* now = after.changeOf(node);
    if (was == nullptr || now == nullptr) {
        const Change* one = was != nullptr ? was : now;
        return one != nullptr && (one->sizes != Change{}.sizes || one->files != 0 || one->folders != 0);
    }
    return was->sizes != now->sizes || was->files != now->files || was->folders != now->folders;
}

const FileNode* RemovedNodes::heldAgainAt(const FileTree::LinkGroup& group) const {
    const Figures* figures = figures_.read();
    if (figures == nullptr || figures->heldAgain.empty()) return nullptr;
    const auto found = figures->heldAgain.find(&group);
    return found == figures->heldAgain.end() ? nullptr : found->second;
}

std::uint32_t RemovedNodes::namesNow(const FileNode& name) const {
    if (name.isDirectory() || !name.hasOtherNames()) return 1;
    const Figures* figures = figures_.read();
    if (figures == nullptr) return name.linkCount();
    if (figures->soleNames.contains(&name)) return 1;
    if (const auto found = figures->soleNamesNow.find(&name); found != figures->soleNamesNow.end())
        return found->second;
    if (figures->groupNamesNow.empty()) return name.linkCount();
    const FileTree* tree = name.tree();
    const FileTree::LinkGroup* group = tree != nullptr ? tree->linkGroupOf(name) : nullptr;
    if (group == nullptr) return name.linkCount();
    const auto found = figures->groupNamesNow.find(group);
    return found == figures->groupNamesNow.end() ? name.linkCount() : found->second;
}

bool RemovedNodes::isOnlyName(const FileNode& name) const { return !contains(name) && isOnlyNameOutside(name); }

bool RemovedNodes::isOnlyNameOutside(const FileNode& name) const {
    if (name.isDirectory() || name.isSymlink()) return false;
    if (!name.hasOtherNames() && !name.isHardlinkDuplicate()) return true;
    return namesNow(name) == 1;
}

// --- SharedFigures -----------------------------------------------------------------------

RemovedNodes::SharedFigures::SharedFigures(const SharedFigures& other)
    : table_(other.shared_ || other.table_ == nullptr
                 ? other.table_
                 : std::make_shared<Figures>(*other.table_)),
      shared_(other.shared_) {}

RemovedNodes::SharedFigures& RemovedNodes::SharedFigures::operator=(const SharedFigures& other) {
    if (this != &other) *this = SharedFigures(other);
    return *this;
}

RemovedNodes::SharedFigures::SharedFigures(SharedFigures&& other) noexcept
    : table_(std::move(other.table_)), shared_(other.shared_) {
    other.table_.reset();
    other.shared_ = false;
}

RemovedNodes::SharedFigures& RemovedNodes::SharedFigures::operator=(SharedFigures&& other) noexcept {
    if (this != &other) {
        table_ = std::move(other.table_);
        shared_ = other.shared_;
        other.table_.reset();
        other.shared_ = false;
    }
    return *this;
}

RemovedNodes::Figures& RemovedNodes::SharedFigures::write() {
    if (table_ == nullptr) {
        table_ = std::make_shared<Figures>();
        shared_ = false;
    } else if (shared_) {
        table_ = std::make_shared<Figures>(*table_);
        shared_ = false;
    }
    // Unshared, so no other holder reads it; every table is made as a
    // non-const object and only read through const.
    return const_cast<Figures&>(*table_);
}

void RemovedNodes::SharedFigures::markShared() {
    // A table already shared is only read, so that a snapshot, which other
    // threads read, is never written here.
    if (table_ != nullptr && !shared_) shared_ = true;
}

std::size_t RemovedNodes::SharedFigures::rowCount() const {
    if (table_ == nullptr) return 0;
    return table_->changes.size() + table_->broken.size() + table_->heldAgain.size() + table_->soleNames.size() +
           table_->groupNamesNow.size() + table_->soleNamesNow.size();
}

void RemovedNodes::SharedFigures::reset() {
    table_.reset();
    shared_ = false;
}

// --- RemovedNodes (continued) -------------------------------------------------------------

bool RemovedNodes::operator==(const RemovedNodes& other) const {
    if (nodes_.size() != other.nodes_.size() || counted_.size() != other.counted_.size()) return false;
    for (const FileNode* entry : nodes_) {
        if (!other.containsNode(entry)) return false;
    }
    using Key = std::tuple<const FileNode*, std::uint32_t, std::uint32_t>;
    const auto keys = [](const std::vector<NameCount>& counted) {
        std::vector<Key> sorted;
        sorted.reserve(counted.size());
        for (const NameCount& count : counted) sorted.emplace_back(count.name.get(), count.linkName, count.linkCount);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    return keys(counted_) == keys(other.counted_);
}

}  // namespace tarnwick
