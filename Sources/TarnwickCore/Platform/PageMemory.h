// PageMemory: anonymous memory taken from the system in whole blocks, for bulk
// storage that is worth backing with huge pages (the nodes of a large scan).
#pragma once

#include <cstddef>

namespace tarnwick::platform {

// The size and alignment of the blocks `mapHugePageBlock` hands out.
inline constexpr std::size_t kHugePageBlockBytes = 2 * 1024 * 1024;

// `kHugePageBlockBytes` of zeroed, writable memory aligned to its size and
// marked for transparent huge pages, so that where the system offers them the
// whole block costs one page fault instead of one per small page (elsewhere it
// is ordinary memory). Null when the system has no memory to map. Release with
// `unmapHugePageBlock`. Any thread.
std::byte* mapHugePageBlock();

// Gives back a block that `mapHugePageBlock` answered. Any thread.
void unmapHugePageBlock(std::byte* block);

// The same for `bytes` rounded up to whole blocks, in one run: for a large
// buffer of the scan's own, whose fresh memory would otherwise cost a page
// fault every 4 KiB. Null when the system has no memory to map (or for 0
// bytes). Release with `unmapHugePages`, passing the same `bytes`. Any thread.
std::byte* mapHugePages(std::size_t bytes);
void unmapHugePages(std::byte* run, std::size_t bytes);

// Gives the whole pages inside the `bytes` from `start` back to the system,
// for memory of the process's own (from `malloc` or a mapping above) whose
// content is no longer needed: the pages stay where they are, read back as
// zeros and take memory again only when written. Answers the end of the last
// page given back, or `start` when no page lies wholly inside. Any thread.
std::byte* discardPages(std::byte* start, std::size_t bytes);

}  // namespace tarnwick::platform
