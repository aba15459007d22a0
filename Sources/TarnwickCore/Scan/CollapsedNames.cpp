/*
 * Packs scan records into large byte blocks, so that many records under one folder and head path
 * share a single stored copy of both. A head holds the path, its length and the folder pointer;
 * the records after it hold a name, flags and variable-length numbers, and each starts with its
 * distance back to the folder pointer. Writing measures a record first, opens a block or head when
 * needed, then returns the record's address. That address alone is enough to read everything back,
 * as long as the blocks live.
 */
#include "TarnwickCore/Scan/internal/CollapsedNames.h"

#include <algorithm>

namespace tarnwick::internal {

namespace {

// A head's bytes after its path (and the padding that keeps the records after it even).
constexpr std::size_t kHeadLengthBytes = sizeof(std::uint32_t);
constexpr std::size_t kHeadFolderBytes = sizeof(FileNode*);

// The padding goes before the path, so a 5-byte head with 8-byte pointers takes 1 + 5 + 4 + 8 = 18
// bytes.
std::size_t headBytes(std::string_view head) {
    return (head.size() & 1) + head.size() + kHeadLengthBytes + kHeadFolderBytes;
}

// Must agree with putVarint byte for byte, since space is reserved by this count.
std::size_t varintBytes(std::uint64_t value) {
    std::size_t bytes = 1;
    for (; value >= 0x80; value >>= 7) ++bytes;
    return bytes;
}

// Seven bits per byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02.
char* putVarint(char* at, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) *at++ = static_cast<char>((value & 0x7f) | 0x80);
    *at++ = static_cast<char>(value);
    return at;
}

// Leaves the caller's pointer just past the value, ready for the next field.
std::uint64_t takeVarint(const char*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

// The flags' bits, below the link count.
constexpr std::uint64_t kRecordIsName = 1;
constexpr std::uint64_t kRecordHasBytes = 2;
constexpr std::uint64_t kAllocatedInBlocks = 4;      // allocated / 512 is kept
constexpr std::uint64_t kReclaimableIsAllocated = 8;  // no reclaimable kept
// Link counts up to 7 keep the flags in one byte: 7 << 4 plus all four bits is 127.
constexpr int kRecordLinkCountShift = 4;
constexpr std::int64_t kRecordBlockSize = 512;

}  // namespace

const char* CollapsedRecords::keep(const CollapsedRecord& record, std::string_view head,
                                   std::string_view name) {
    std::uint64_t flags = std::uint64_t{record.linkCount} << kRecordLinkCountShift;
    if (record.isName) flags |= kRecordIsName;
    std::uint64_t allocated = static_cast<std::uint64_t>(record.allocated);
    if (record.hasBytes) {
        flags |= kRecordHasBytes;
        // Dividing only exact multiples keeps this lossless: 4096 is stored as 8, one byte instead
        // of two. Negative values go in whole, as their unsigned pattern.
        if (record.allocated >= 0 && record.allocated % kRecordBlockSize == 0) {
            flags |= kAllocatedInBlocks;
            allocated /= kRecordBlockSize;
        }
        if (record.reclaimable == record.allocated) flags |= kReclaimableIsAllocated;
    }
    // The leading 2 is the distance back to the folder pointer.
    std::size_t bytes = 2 + varintBytes(name.size()) + name.size() + varintBytes(flags);
    if (record.hasBytes) {
        bytes += varintBytes(static_cast<std::uint64_t>(record.size)) + varintBytes(allocated);
        if ((flags & kReclaimableIsAllocated) == 0)
            bytes += varintBytes(static_cast<std::uint64_t>(record.reclaimable));
    }
    bytes += bytes & 1;  // the next record starts even too
    // Only the latest head can be reused; returning to an earlier folder writes its head again.
    bool newHead = anchor_ == nullptr || headFolder_ != record.folder || headPath_ != head;
    const std::size_t headSize = headBytes(head);
    if ((newHead ? headSize : 0) + bytes > left_) {
        // What is left of the block stays unused: it is less than one record.
        left_ = std::max(headSize + bytes, kBlockBytes);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
        free_ = blocks_.back().get();
        // The distance back cannot cross blocks, so a fresh block needs its own head even when
        // folder and path are unchanged.
        newHead = true;
    }
    if (newHead) {
        char* path = free_ + (head.size() & 1);
        std::copy(head.begin(), head.end(), path);
        const auto length = static_cast<std::uint32_t>(head.size());
        std::memcpy(path + head.size(), &length, kHeadLengthBytes);
        anchor_ = path + head.size() + kHeadLengthBytes;
        headFolder_ = record.folder;
        // Views the block's own copy, so later comparisons don't depend on the caller's buffer.
        headPath_ = std::string_view(path, head.size());
        // Copied bytewise because this position is only sure to be even, not aligned for a
        // pointer.
        std::memcpy(anchor_, &headFolder_, kHeadFolderBytes);
        free_ += headSize;
        left_ -= headSize;
    }
    char* const start = free_;
    // Blocks of more than 64 KiB hold one record each, right after its head.
    const auto back = static_cast<std::uint16_t>(start - anchor_);
    std::memcpy(start, &back, 2);
    char* at = putVarint(start + 2, name.size());
    at = std::copy(name.begin(), name.end(), at);
    at = putVarint(at, flags);
    if (record.hasBytes) {
        at = putVarint(at, static_cast<std::uint64_t>(record.size));
        at = putVarint(at, allocated);
        if ((flags & kReclaimableIsAllocated) == 0)
            at = putVarint(at, static_cast<std::uint64_t>(record.reclaimable));
    }
    // Advances by the measured size, not to where writing ended, which skips the padding byte.
    free_ = start + bytes;
    left_ -= bytes;
    return start;
}

CollapsedPlace collapsedRecordPlace(const char* at) {
    std::uint16_t back = 0;
    std::memcpy(&back, at, 2);
    const char* const anchor = at - back;
    CollapsedPlace place;
    std::memcpy(&place.folder, anchor, kHeadFolderBytes);
    std::uint32_t headLength = 0;
    std::memcpy(&headLength, anchor - kHeadLengthBytes, kHeadLengthBytes);
    // The length sits between path and folder pointer, so the path is found by stepping backwards
    // from the anchor.
    place.head = std::string_view(anchor - kHeadLengthBytes - headLength, headLength);
    const char* name = at + 2;
    const std::uint64_t length = takeVarint(name);
    place.name = std::string_view(name, static_cast<std::size_t>(length));
    return place;
}

// Fields must be taken in the order keep wrote them, because nothing marks where one starts.
// Without bytes, the size fields keep their defaults.
CollapsedRecord readCollapsedRecord(const char* at) {
    const CollapsedPlace place = collapsedRecordPlace(at);
    CollapsedRecord record;
    record.folder = place.folder;
    record.head = place.head;
    record.name = place.name;
    const char* next = record.name.data() + record.name.size();
    const std::uint64_t flags = takeVarint(next);
    record.isName = (flags & kRecordIsName) != 0;
    record.hasBytes = (flags & kRecordHasBytes) != 0;
    record.linkCount = static_cast<std::uint32_t>(flags >> kRecordLinkCountShift);
    if (record.hasBytes) {
        record.size = static_cast<std::int64_t>(takeVarint(next));
        const std::uint64_t allocated = takeVarint(next);
        record.allocated = (flags & kAllocatedInBlocks) != 0
                               ? static_cast<std::int64_t>(allocated) * kRecordBlockSize
                               : static_cast<std::int64_t>(allocated);
        // When the flag is set no number was stored, so nothing may be taken here.
        record.reclaimable = (flags & kReclaimableIsAllocated) != 0
                                 ? record.allocated
                                 : static_cast<std::int64_t>(takeVarint(next));
    }
    return record;
}

}  // namespace tarnwick::internal
