/*
 * Makes version 4 UUIDs from random bytes and converts UUIDs to and from their 36-character text,
 * reading either letter case but writing capitals.
 */
#include "TarnwickCore/Support/Uuid.h"

namespace tarnwick {

namespace {

constexpr bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::fromRandomBytes(const std::array<std::uint8_t, 16>& random) {
    Uuid uuid{random};
    // Each mask keeps the random low bits and forces the high ones: 0xFF becomes 0x4F here and
    // 0xBF in byte 8.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The digit runs between dashes have even lengths (8, 4, 4, 4, 12), so a pair begun here
        // ends before the next dash, and `i + 1` is at most 35.
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits per byte put these dashes at characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) result.push_back('-');
        result.push_back(kHex[bytes[i] >> 4]);
        result.push_back(kHex[bytes[i] & 0x0F]);
    }
    return result;
}

}  // namespace tarnwick
