// Typed search lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TarnwickCore/Search/SearchQuery.h"

// Parses the whole input, embedded NUL bytes and line ends included, as one query, then asks for
// its trimmed text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const tarnwick::SearchQuery query = tarnwick::SearchQuery::parse(line);
    (void)query.trimmedText();
    return 0;
}
