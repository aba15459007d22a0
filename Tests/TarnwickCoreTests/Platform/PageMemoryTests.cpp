// Pages given back to the system: only whole pages inside the span go, they
// read back as zeros, and everything around them keeps its bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TarnwickCore/Platform/PageMemory.h"

namespace tarnwick {
namespace {

// Runs the same spans on a heap block and on a huge page mapping. The heap block need not start on
// a page edge, so the expected range is worked out from addresses, not offsets.
TEST(PageMemory, DiscardedPagesReadBackAsZerosAndNothingAroundThemChanges) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kBytes = 4 * 1024 * 1024;
    std::vector<std::byte> heap(kBytes);
    std::byte* const mapped = platform::mapHugePages(kBytes);
    ASSERT_NE(mapped, nullptr);
    struct Case {
        const char* what;
        std::size_t from;
        std::size_t bytes;
    };
    // With 4096-byte pages and aligned memory, the first span covers bytes 100 to 20880, so only
    // bytes 4096 to 20480 are discarded.
    const Case cases[] = {
        {"a span that starts and ends inside pages", 100, 5 * page + 300},
        {"whole pages", 2 * page, 3 * page},
        {"less than a page", page + 10, page - 20},
        {"nothing", 3 * page, 0},
        {"across a huge page's edge", 2 * 1024 * 1024 - 3 * page - 1, 7 * page},
    };
    for (std::byte* memory : {heap.data(), mapped}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Refilled each time, because zeros left by the previous case would count as damage in
            // this one.
            std::fill(memory, memory + kBytes, std::byte{0xab});
            std::byte* const start = memory + c.from;
            std::byte* const end = platform::discardPages(start, c.bytes);
            const auto address = [](const std::byte* p) { return reinterpret_cast<std::uintptr_t>(p); };
            // The whole pages inside the span, exactly.
            const std::uintptr_t first = (address(start) + page - 1) / page * page;
            const std::uintptr_t last = (address(start) + c.bytes) / page * page;
            // With no whole page inside, rounding can even put last below first; the call then
            // returns the start unchanged.
            if (last > first) {
                EXPECT_EQ(address(end), last);
            } else {
                EXPECT_EQ(end, start);
            }
            // Counting gives one failure message instead of up to 4194304.
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < kBytes; ++i) {
                const bool gone = address(memory + i) >= first && address(memory + i) < last;
                wrong += memory[i] != (gone ? std::byte{0} : std::byte{0xab});
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
    // No object owns the mapping, so it is given back here with the size it was made with.
    platform::unmapHugePages(mapped, kBytes);
}

}  // namespace
}  // namespace tarnwick
