#include "TarnwickCore/Support/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace tarnwick {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or the length of its
// maximal subpart negated (at least 1 byte) when it is ill-formed. The ranges of
// the second byte follow the table of well-formed byte sequences in the Unicode
// standard; they rule out overlong forms, surrogates and values past U+10FFFF.
std::ptrdiff_t sequenceAt(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return -1;  // a continuation byte, C0, C1 or F5..FF cannot start a sequence
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) return -static_cast<std::ptrdiff_t>(k);
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return -static_cast<std::ptrdiff_t>(k);
    }
    return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

std::size_t utf8PrefixLength(std::string_view bytes, std::size_t limit) noexcept {
    if (bytes.size() <= limit) return bytes.size();
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::ptrdiff_t n = sequenceAt(bytes, end);
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        if (end + step > limit) break;
        end += step;
    }
    return end;
}

bool isValidUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::ptrdiff_t n = sequenceAt(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    std::size_t validStart = 0;
    while (i < bytes.size()) {
        const std::ptrdiff_t n = sequenceAt(bytes, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        out.append(bytes.substr(validStart, i - validStart));
        out.append(kReplacement);
        i += static_cast<std::size_t>(-n);
        validStart = i;
    }
    out.append(bytes.substr(validStart));
    return out;
}

std::string utf8OneLine(std::string_view bytes) {
    const std::string text = utf8Lossy(bytes);
    std::string out;
    out.reserve(text.size());
    const auto mark = [&out](unsigned codePoint) {
        // Every mark lies in U+2000 ... U+FFFF: three bytes.
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    };
    constexpr unsigned kNewlineSymbol = 0x2424;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t offset) {
            return i + offset < text.size() ? static_cast<unsigned char>(text[i + offset]) : 0u;
        };
        if (byte < 0x20) {
            mark(0x2400 + byte);
        } else if (byte == 0x7F) {
            mark(0x2421);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            mark(next(1) == 0x85 ? kNewlineSymbol : 0xFFFD);
            ++i;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            mark(kNewlineSymbol);
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string displayText(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string text = utf8Lossy(raw);
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0xF]);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: C1 controls, among them CSI (U+009B).
            const auto low = static_cast<unsigned char>(text[++i]);
            shown += "\\u00";
            shown.push_back(kHex[low >> 4]);
            shown.push_back(kHex[low & 0xF]);
        } else {
            shown.push_back(static_cast<char>(byte));
        }
    }
    return shown;
}

}  // namespace tarnwick
