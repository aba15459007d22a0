/*
 * Builds UUID texts from 16 random bytes and normalizes existing ones. Both functions give the
 * same 36-character upper-case form, so their results can be compared as plain strings.
 */
#include "TarnwickCore/RandomIdentifier.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace tarnwick {

std::string randomUuidString() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The system generator failed (practically never); the standard
        // library's device still gives unpredictable identifiers.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    // The high half of byte 6 becomes the version digit 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so this byte's first digit is 8, 9, A or B: 0xFF turns into
    // 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // These count bytes, not characters: at two digits per byte the dashes land at text
        // positions 8, 13, 18 and 23.
        if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0x0F]);
    }
    return text;
}

std::optional<std::string> canonicalUuidString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string result(text);
    for (std::size_t index = 0; index < result.size(); ++index) {
        char& c = result[index];
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!(c >= 'A' && c <= 'F')) {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace tarnwick
