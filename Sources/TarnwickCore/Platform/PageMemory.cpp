#include "TarnwickCore/Platform/PageMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarnwick::platform {

std::byte* mapHugePageBlock() {
    // A huge page needs an aligned address, which mmap does not promise: map
    // one block more and give back what lies outside the aligned block.
    constexpr std::size_t size = kHugePageBlockBytes;
    void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::byte*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* aligned = reinterpret_cast<std::byte*>((address + size - 1) & ~(size - 1));
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    std::byte* tail = aligned + size;
    if (tail < start + 2 * size) ::munmap(tail, static_cast<std::size_t>(start + 2 * size - tail));
    // Only advice: without huge pages the block is ordinary memory.
    (void)::madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

void unmapHugePageBlock(std::byte* block) {
    if (block != nullptr) ::munmap(block, kHugePageBlockBytes);
}

}  // namespace tarnwick::platform
