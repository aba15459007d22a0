/*
 * Tests whether a name contains a search text, ignoring case. The constructor prepares the text
 * once: pure ASCII text is kept as lowercased bytes, anything else as case-folded UTF-16. Each
 * call to `matches` then takes the path for which a prepared form exists, either a byte scan that
 * allocates nothing or an ICU search that folds the name anew every time.
 */
#include "TarnwickCore/NameMatcher.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <utility>

namespace tarnwick {

NameMatcher::NameMatcher(std::string text) : needle_(std::move(text)) {
    bool ascii = true;
    for (char c : needle_) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::vector<std::uint8_t> bytes(needle_.begin(), needle_.end());
        for (std::uint8_t& b : bytes)
            if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 32);
        asciiNeedle_ = std::move(bytes);
        return;
    }
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(needle_.data(), static_cast<int32_t>(needle_.size())))
            .foldCase(U_FOLD_CASE_DEFAULT);
    foldedNeedle_.assign(folded.getBuffer(), folded.getBuffer() + folded.length());
}

bool NameMatcher::matches(std::string_view name) const {
    if (!asciiNeedle_) return needle_.empty() || matchesUnicode(name);
    const std::vector<std::uint8_t>& pattern = *asciiNeedle_;
    const std::size_t n = pattern.size();
    // An empty needle counts as ASCII and matches every name; leaving here also keeps `pattern[0]`
    // below valid.
    if (n == 0) return true;
    const std::size_t m = name.size();
    if (m < n) return false;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::uint8_t first = pattern[0];
    // A name byte equals the needle's first byte either as it is or, for
    // "A" to "Z", raised by 32; so look for both forms of the first byte and
    // compare the rest only there.
    const std::uint8_t firstUpper =
        (first >= 'a' && first <= 'z') ? static_cast<std::uint8_t>(first - 32) : first;
    // The length check above keeps this subtraction from wrapping. For needle "pdf" in
    // "report.PDF", m = 10 and n = 3, so the last start is 7, where the match is found.
    const std::size_t last = m - n;
    for (std::size_t i = 0; i <= last; ++i) {
        const std::uint8_t b = bytes[i];
        if (b != first && b != firstUpper) continue;
        std::size_t k = 1;
        for (; k < n; ++k) {
            std::uint8_t c = bytes[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
            if (c != pattern[k]) break;
        }
        if (k == n) return true;
    }
    return false;
}

bool NameMatcher::matchesUnicode(std::string_view name) const {
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
            .foldCase(U_FOLD_CASE_DEFAULT);
    // Both sides had the same folding, which may change lengths: needle "straße" becomes "strasse"
    // and so finds "STRASSE".
    return folded.indexOf(foldedNeedle_.data(), static_cast<int32_t>(foldedNeedle_.size()), 0) >= 0;
}

}  // namespace tarnwick
