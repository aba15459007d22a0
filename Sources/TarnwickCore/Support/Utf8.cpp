#include "TarnwickCore/Support/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <unicode/uchar.h>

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

// How many combining marks one base character keeps: enough for every
// script's stacked accents, too few to draw a column over the lines above.
constexpr int kMarksPerBase = 4;

// Decides, character by character along one valid UTF-8 text, which
// characters would hide themselves or run out of their line: every
// default-ignorable code point (zero-width spaces and joiners, the word
// joiner, the byte order mark, the soft hyphen, Hangul fillers, Mongolian
// selectors, tags, variation selectors, the bidirectional controls with
// which a name reorders itself), so that "keyrings" followed by U+200B never
// reads as "keyrings"; and every combining mark past `kMarksPerBase` on one
// base. Two ignorables stay, so that emoji read as written: U+FE0F right
// after a pictograph, and U+200D joining two pictographs (after the first's
// selector or skin tone). The properties come from ICU.
class HiddenCharacters {
  public:
    // Whether `codePoint`, followed by `next` (0 at the end), is hidden.
    bool hides(UChar32 codePoint, UChar32 next) {
        if (codePoint < 0x80) {
            // ASCII, most of every name, is none of these and ends any run.
            emoji_ = Emoji::none;
            marks_ = 0;
            return false;
        }
        const bool pictograph = u_hasBinaryProperty(codePoint, UCHAR_EXTENDED_PICTOGRAPHIC) != 0;
        const Emoji before = emoji_;
        emoji_ = pictograph ? Emoji::pictograph : Emoji::none;
        if (codePoint == 0xFE0F && before == Emoji::pictograph) {
            emoji_ = Emoji::dressed;
            return countMark();
        }
        if (u_hasBinaryProperty(codePoint, UCHAR_EMOJI_MODIFIER) != 0 &&
            before == Emoji::pictograph) {
            emoji_ = Emoji::dressed;
        }
        if (codePoint == 0x200D && before != Emoji::none && next != 0 &&
            u_hasBinaryProperty(next, UCHAR_EXTENDED_PICTOGRAPHIC) != 0) {
            marks_ = 0;
            return false;
        }
        if (u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0) {
            // Its mark is a character of its own: marks after it stack on that.
            marks_ = 0;
            return true;
        }
        if ((U_GET_GC_MASK(codePoint) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0) return countMark();
        marks_ = 0;
        return false;
    }

  private:
    // What the characters just read end with.
    enum class Emoji { none, pictograph, dressed };

    // One more combining mark on the current base; hidden past the limit
    // (each mark after the limit is, so nothing stacks on those marks).
    bool countMark() {
        if (marks_ <= kMarksPerBase) ++marks_;
        return marks_ > kMarksPerBase;
    }

    Emoji emoji_ = Emoji::none;
    int marks_ = 0;
};

// The code point of the valid sequence of `length` bytes at `i`.
unsigned codePointAt(std::string_view text, std::size_t i, std::size_t length) noexcept {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    unsigned value = length == 1 ? b0 : length == 2 ? (b0 & 0x1Fu) : length == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    return value;
}

// The code point that starts at `i` of valid UTF-8 text, or 0 at its end.
UChar32 codePointAfter(std::string_view text, std::size_t i) noexcept {
    if (i >= text.size()) return 0;
    return static_cast<UChar32>(
        codePointAt(text, i, static_cast<std::size_t>(sequenceAt(text, i))));
}


// What a character is to a line shown to people: the one rule both printers
// (`utf8OneLine` and `displayText`) follow, each with its own marks.
enum class CharacterKind : std::uint8_t {
    text,           // shown as written
    c0Control,      // U+0000 ... U+001F
    deleteControl,  // U+007F
    lineBreak,      // NEXT LINE, LINE SEPARATOR, PARAGRAPH SEPARATOR (U+0085, U+2028, U+2029)
    c1Control,      // U+0080 ... U+009F but NEXT LINE
    hidden,         // shows nothing or reorders the line (`HiddenCharacters`)
};

// Calls `print(kind, codePoint, bytes)` for each character of valid UTF-8
// `text`, in order, each classified once.
template <typename Print>
void forEachCharacter(std::string_view text, Print&& print) {
    HiddenCharacters hidden;
    for (std::size_t i = 0; i < text.size();) {
        const auto length = static_cast<std::size_t>(sequenceAt(text, i));  // valid text
        const unsigned codePoint = codePointAt(text, i, length);
        // Every character goes through `hides`, which follows the runs.
        const bool hides =
            hidden.hides(static_cast<UChar32>(codePoint), codePointAfter(text, i + length));
        CharacterKind kind = CharacterKind::text;
        if (codePoint < 0x20) {
            kind = CharacterKind::c0Control;
        } else if (codePoint == 0x7F) {
            kind = CharacterKind::deleteControl;
        } else if (codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029) {
            kind = CharacterKind::lineBreak;
        } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
            kind = CharacterKind::c1Control;
        } else if (hides) {
            kind = CharacterKind::hidden;
        }
        print(kind, codePoint, text.substr(i, length));
        i += length;
    }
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
    forEachCharacter(text, [&](CharacterKind kind, unsigned codePoint, std::string_view character) {
        switch (kind) {
            case CharacterKind::text:
                out.append(character);
                break;
            case CharacterKind::c0Control:
                mark(0x2400 + codePoint);  // its control picture
                break;
            case CharacterKind::deleteControl:
                mark(0x2421);
                break;
            case CharacterKind::lineBreak:
                mark(0x2424);  // SYMBOL FOR NEWLINE
                break;
            case CharacterKind::c1Control:
            case CharacterKind::hidden:
                mark(0xFFFD);
                break;
        }
    });
    return out;
}

std::string displayText(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string text = utf8Lossy(raw);
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](const char* prefix, unsigned codePoint, int digits) {
        shown += prefix;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            shown.push_back(kHex[(codePoint >> shift) & 0xF]);
    };
    forEachCharacter(text, [&](CharacterKind kind, unsigned codePoint, std::string_view character) {
        switch (kind) {
            case CharacterKind::text:
                shown.append(character);
                break;
            case CharacterKind::c0Control:
                if (codePoint == '\n') {
                    shown += "\\n";
                } else if (codePoint == '\r') {
                    shown += "\\r";
                } else if (codePoint == '\t') {
                    shown += "\\t";
                } else {
                    escape("\\x", codePoint, 2);
                }
                break;
            case CharacterKind::deleteControl:
                escape("\\x", codePoint, 2);
                break;
            case CharacterKind::lineBreak:
            case CharacterKind::c1Control:
            case CharacterKind::hidden:
                // Line breaks, C1 controls (among them CSI, U+009B) and what
                // would hide itself or reorder the line: "\u2028", "\u200B",
                // "\u202E", "\U000E0041".
                if (codePoint > 0xFFFF) {
                    escape("\\U", codePoint, 8);
                } else {
                    escape("\\u", codePoint, 4);
                }
                break;
        }
    });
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
