#include "TarnwickCore/Support/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The length of the bidirectional control at `i` of valid UTF-8 text, or 0.
// These reorder the text around them while showing nothing themselves: the
// Arabic letter mark (U+061C), the left-to-right and right-to-left marks
// (U+200E, U+200F), the embeddings and overrides (U+202A to U+202E) and the
// isolates (U+2066 to U+2069). A name holding one can read as another name.
std::size_t bidiControlAt(std::string_view text, std::size_t i) noexcept {
    const auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<std::uint8_t>(text[i + k]) : std::uint8_t{0};
    };
    if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
    if (at(0) != 0xE2) return 0;
    if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) return 3;
    if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;
    return 0;
}

// The code point of the valid sequence of `length` bytes at `i`.
unsigned codePointAt(std::string_view text, std::size_t i, std::size_t length) noexcept {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    unsigned value = length == 1 ? b0 : length == 2 ? (b0 & 0x1Fu) : length == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    return value;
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
        } else if (const std::size_t bidi = bidiControlAt(text, i); bidi != 0) {
            mark(0xFFFD);
            i += bidi - 1;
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
        } else if (const std::size_t bidi = bidiControlAt(text, i); bidi != 0) {
            // A bidirectional control would reorder the line: "\u202E".
            const unsigned codePoint = codePointAt(text, i, bidi);
            shown += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) shown.push_back(kHex[(codePoint >> shift) & 0xF]);
            i += bidi - 1;
        } else {
            shown.push_back(static_cast<char>(byte));
        }
    }
    return shown;
}

std::string utf8NameInLine(std::string_view bytes, std::size_t maxCharacters) {
    std::string name = utf8OneLine(bytes);
    // The start of each character, to cut between whole characters.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size();) {
        starts.push_back(i);
        i += static_cast<std::size_t>(sequenceAt(name, i));  // valid after utf8OneLine
    }
    if (maxCharacters >= 3 && starts.size() > maxCharacters) {
        // Names that differ only at their end (a counter, a date, an
        // extension) stay distinguishable: the cut is in the middle.
        const std::size_t tail = (maxCharacters - 1) / 2;
        const std::size_t head = maxCharacters - 1 - tail;
        name = name.substr(0, starts[head]) + "\u2026" + name.substr(starts[starts.size() - tail]);
    }
    return "\u2068" + name + "\u2069";
}

}  // namespace tarnwick
