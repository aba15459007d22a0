// getdents64 results: the records must never be read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "TarnwickCore/Platform/DirectoryListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that the sanitizer sees any read past its end.
    std::vector<std::byte> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    std::vector<tarnwick::platform::DirentRecord> records;
    (void)tarnwick::platform::parseDirentRecords(bytes, records);
    std::size_t total = 0;
    for (const auto& record : records) total += record.name.size();
    return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
