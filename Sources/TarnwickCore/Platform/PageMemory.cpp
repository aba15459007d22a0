#include "TarnwickCore/Platform/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwick::platform {

std::byte* mapHugePages(std::size_t bytes) {
    // A huge page needs an aligned address, which mmap does not promise: map
    // one block more and give back what lies outside the aligned run.
    constexpr std::size_t align = kHugePageBlockBytes;
    const std::size_t size = (bytes + align - 1) & ~(align - 1);
    if (size == 0 || size < bytes) return nullptr;
    void* mapped = ::mmap(nullptr, size + align, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::byte*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* aligned = reinterpret_cast<std::byte*>((address + align - 1) & ~(align - 1));
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    std::byte* tail = aligned + size;
    if (tail < start + size + align)
        ::munmap(tail, static_cast<std::size_t>(start + size + align - tail));
    // Only advice: without huge pages the run is ordinary memory.
    (void)::madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

void unmapHugePages(std::byte* run, std::size_t bytes) {
    constexpr std::size_t align = kHugePageBlockBytes;
    if (run != nullptr) ::munmap(run, (bytes + align - 1) & ~(align - 1));
}

std::byte* discardPages(std::byte* start, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (to <= from) return start;
    // When the system refuses, the pages stay as they were.
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return start;
    return reinterpret_cast<std::byte*>(to);
}

std::byte* mapHugePageBlock() {
    return mapHugePages(kHugePageBlockBytes);
}

void unmapHugePageBlock(std::byte* block) {
    unmapHugePages(block, kHugePageBlockBytes);
}

}  // namespace tarnwick::platform
