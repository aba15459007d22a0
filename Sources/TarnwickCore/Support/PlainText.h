// PlainText: the plain text order of names and paths, and its two parts.
//
// Names are raw bytes that need not be UTF-8. The plain order compares the
// Unicode scalar values of their canonical composition (NFC); names that are
// pure ASCII (nearly all of them) need no normalization and compare bytewise.
// The scanner, the duplicate finder, the search predicate and name matcher,
// the listings and the treemap all order and fold text through this unit.
// Every function is pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Whether every byte of `text` is below 0x80. The empty text is ASCII.
[[nodiscard]] bool isAscii(std::string_view text) noexcept;

// `c` with A to Z lowered; every other byte as it is.
[[nodiscard]] constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A to Z lowered; every other byte as it is.
[[nodiscard]] std::string asciiLowercased(std::string_view text);

// Whether `a` and `b` are equal when A to Z are lowered (no other folding).
[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

// The NFC form of the UTF-8 view of `text` (invalid sequences replaced by
// U+FFFD first). Byte order of UTF-8 is code point order, so comparing two keys
// bytewise compares their scalar values. Answers the UTF-8 view unchanged when
// ICU cannot normalize it.
[[nodiscard]] std::string nfcKey(std::string_view text);

// Plain text comparison of names and paths: the texts' Unicode scalar values
// after canonical composition (NFC); no locale, no case folding, so "B" sorts
// before "a". Names that are not valid UTF-8 are compared through their UTF-8
// view with invalid sequences replaced. Answers a negative number, 0 or a
// positive number (-1, 0 or 1).
[[nodiscard]] int comparePlainText(std::string_view a, std::string_view b);

}  // namespace tarnwick
