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

// What the walk kept of one name inside a collapsed folder: the folder, the
// path below it and what the walk held back for the file.
struct CollapsedRecord {
    FileNode* folder = nullptr;
    std::string_view inside;  // raw bytes, no leading "/"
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
// blocks goes. Each record starts at an even address (a tree's table of names
// tells them from nodes by the lowest bit), and is, in order:
//   2 bytes  the distance back to its head, the address of the collapsed
//            folder that the records after the head in the block share;
//   varint   the path's length, then the path below the folder;
//   varint   linkCount, and four flags below it: isName, hasBytes, the
//            allocated bytes kept in 512-byte blocks, the reclaimable bytes
//            equal to the allocated ones (and not kept);
//   varints  size, allocated and reclaimable (unless equal), when hasBytes.
class CollapsedRecords {
  public:
    // Keeps `record`, whose path is `head` + "/" + `name` (just `name` when
    // `head` is empty; `record.inside` is not read), and answers where the
    // record lies.
    const char* keep(const CollapsedRecord& record, std::string_view head, std::string_view name);
    // The blocks, handed over whole (`keep` starts a new one after).
    std::vector<std::unique_ptr<char[]>> takeBlocks() {
        free_ = nullptr;
        left_ = 0;
        head_ = nullptr;
        return std::move(blocks_);
    }

  private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    char* head_ = nullptr;  // the current block's last head
    FileNode* headFolder_ = nullptr;
};

// The folder and path of the record at `at` (cheap: the file's figures are
// not decoded).
std::pair<FileNode*, std::string_view> collapsedRecordPlace(const char* at);
// The whole record at `at`.
CollapsedRecord readCollapsedRecord(const char* at);

}  // namespace tarnwick::internal
