// CollapsedNames: how a name of a file with several names is kept when it
// lies inside a collapsed folder, which has no node below it, and how the
// tree reads it back.
//
// Engine-internal: the walk writes the records, the matching reads them, and
// the tree keeps the blocks they lie in and reads them for its link names.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick::internal {

// Where a name inside a collapsed folder lies: the folder, and the path
// below it (raw bytes, no leading "/") in two parts, the path of the folder
// the name was listed in (`head`, empty when that is the collapsed folder
// itself), which the names of that folder share, and the name.
struct CollapsedPlace {
    FileNode* folder = nullptr;
    std::string_view head;
    std::string_view name;
};

// What the walk kept of one name inside a collapsed folder: its place and
// what the walk held back for the file.
struct CollapsedRecord {
    FileNode* folder = nullptr;
    std::string_view head;  // as in `CollapsedPlace`
    std::string_view name;
    std::uint32_t linkCount = 0;  // the file's names (st_nlink) as this entry said
    bool isName = true;           // false for a mount point
    // The file's bytes, when the record keeps them (a scan's always do).
    bool hasBytes = false;
    std::int64_t size = 0;
    std::int64_t allocated = 0;
    std::int64_t reclaimable = 0;
};

// The records of one worker, packed one after another into blocks that never
// move, so that a record stays where it is until the tree that takes the
// blocks goes. The records that follow one another in a block with the same
// collapsed folder and head share a head, written before the first of them:
//   the head's path, after a byte of padding when its length is odd;
//   4 bytes  the head's length;
//   8 bytes  the address of the collapsed folder (where the records'
//            distances back lead).
// Each record starts at an even address (a tree's table of names tells
// them from nodes by the lowest bit), and is, in order:
//   2 bytes  the distance back to its head's folder address;
//   varint   the name's length, then the name;
//   varint   linkCount, and four flags below it: isName, hasBytes, the
//            allocated bytes kept in 512-byte blocks, the reclaimable bytes
//            equal to the allocated ones (and not kept);
//   varints  size, allocated and reclaimable (unless equal), when hasBytes.
class CollapsedRecords {
  public:
    // Keeps `record` (its `head` and `name` are not read), whose path below
    // its folder is `head` + "/" + `name` (just `name` when `head` is empty),
    // and answers where the record lies.
    const char* keep(const CollapsedRecord& record, std::string_view head, std::string_view name);
    // The blocks, handed over whole (`keep` starts a new one after).
    std::vector<std::unique_ptr<char[]>> takeBlocks() {
        free_ = nullptr;
        left_ = 0;
        anchor_ = nullptr;
        return std::move(blocks_);
    }

  private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    // The current block's last head: where its folder's address lies, the
    // folder and its path.
    char* anchor_ = nullptr;
    FileNode* headFolder_ = nullptr;
    std::string_view headPath_;
};

// The place of the record at `at` (cheap: the file's figures are not decoded).
CollapsedPlace collapsedRecordPlace(const char* at);
// The whole record at `at`.
CollapsedRecord readCollapsedRecord(const char* at);

}  // namespace tarnwick::internal
