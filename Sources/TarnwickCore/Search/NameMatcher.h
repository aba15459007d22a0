// The quick-search name test.
//
// Provides `NameMatcher`, the case-insensitive substring test that the
// quick-search walk applies to every node name of a scan tree. A pure-ASCII
// search text is lowercased once and each name is scanned in place over its
// bytes, folding "A" to "Z" byte by byte: no allocation, no locale work per
// name. A search text with other characters uses Unicode case folding.
// A matcher is an immutable value; any thread may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class NameMatcher {
  public:
    // Builds the matcher for `text` (UTF-8). `needle()` keeps the text as
    // given; `asciiNeedle()` holds its lowercased bytes when every byte is
    // below 128 (present and empty for an empty text), and is absent
    // otherwise.
    explicit NameMatcher(std::string text);

    // Whether `name` (raw bytes) contains the search text, ignoring case.
    // - An empty search text matches every name.
    // - ASCII search text: the bytes of `name` are searched, with only the
    //   bytes "A" to "Z" of the name folded to lowercase. An ASCII text never
    //   matches an accented or other non-ASCII letter, and no Unicode
    //   normalization takes place. A name shorter than the text is false at
    //   once.
    // - Other search text: both are compared after full Unicode case folding
    //   (diacritics are not ignored); invalid UTF-8 in the name counts as
    //   U+FFFD.
    bool matches(std::string_view name) const;

    // True when the search text is empty.
    bool isEmpty() const { return needle_.empty(); }

    const std::string& needle() const { return needle_; }
    const std::optional<std::vector<std::uint8_t>>& asciiNeedle() const { return asciiNeedle_; }

  private:
    bool matchesUnicode(std::string_view name) const;

    std::optional<std::vector<std::uint8_t>> asciiNeedle_;
    std::string needle_;
    // 0x20 per letter of the byte needle in use, else 0.
    std::vector<std::uint8_t> foldMask_;
    // Non-ASCII texts: the case-folded text, and its bytes when it folds to
    // ASCII only.
    std::u16string foldedNeedle_;
    std::vector<std::uint8_t> foldedAsciiNeedle_;
    bool foldedIsAscii_ = false;
};

}  // namespace tarnwick
