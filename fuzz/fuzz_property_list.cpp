// Property lists of application bundles, XML and binary.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TarnwickCore/Platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)tarnwick::platform::parsePropertyListDictionary(bytes);
    return 0;
}
