// Uuid: a 128-bit universally unique identifier, made from random bytes
// (version 4) and written in its canonical text form, uppercase.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A UUID as its 16 bytes. A plain value: copy it, compare it (byte order,
// which is also the order of its text), hash it. Any thread.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // The UUID of version 4 (RFC 4122 variant) made from 16 random bytes: the
    // version and variant bits are set, the other 122 bits kept. New random
    // UUIDs come from `platform::randomUuid()` (Platform/RandomBytes.h). Pure.
    static Uuid fromRandomBytes(const std::array<std::uint8_t, 16>& random);

    // The UUID written in `text`: 36 characters, groups of 8, 4, 4, 4 and 12
    // hexadecimal digits (either letter case) joined by "-". Absent for any
    // other text (no braces, no "urn:uuid:", no blanks).
    static std::optional<Uuid> parse(std::string_view text);

    // The canonical text: 36 characters, uppercase hexadecimal digits in groups
    // of 8, 4, 4, 4 and 12 joined by "-", e.g.
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace tarnwick

template <>
struct std::hash<tarnwick::Uuid> {
    std::size_t operator()(const tarnwick::Uuid& uuid) const noexcept {
        std::size_t hash = 1469598103934665603ull;
        for (std::uint8_t byte : uuid.bytes) hash = (hash ^ byte) * 1099511628211ull;
        return hash;
    }
};
