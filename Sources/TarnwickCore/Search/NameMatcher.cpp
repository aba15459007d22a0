#include "TarnwickCore/Search/NameMatcher.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <bit>
#include <cstring>
#include <utility>

#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// Lowercased ASCII bytes of `text` and the matching fold masks: 0x20 for a
// letter, 0 for any other byte.
void foldAscii(std::string_view text, std::vector<std::uint8_t>& bytes,
               std::vector<std::uint8_t>& masks) {
    bytes.assign(text.begin(), text.end());
    masks.resize(bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] >= 'A' && bytes[k] <= 'Z') bytes[k] = static_cast<std::uint8_t>(bytes[k] + 32);
        masks[k] = (bytes[k] >= 'a' && bytes[k] <= 'z') ? 0x20 : 0;
    }
}

// Whether `name` contains the lowercased ASCII `needle` (n > 0 bytes) with
// "A" to "Z" of the name folded.
bool containsFolded(const std::uint8_t* needle, const std::uint8_t* fold, std::size_t n,
                    std::string_view name) {
    const std::size_t m = name.size();
    if (m < n) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::size_t last = m - n;  // last start position

    // A name byte agrees with a needle byte when (byte | fold) == needle
    // byte, where fold is 0x20 for a needle letter (so "A" to "Z" meet "a"
    // to "z") and 0 otherwise. No other byte pair satisfies this.
    auto agreesFrom = [&](std::size_t i) {
        for (std::size_t k = 1; k < n; ++k)
            if ((bytes[i + k] | fold[k]) != needle[k]) return false;
        return true;
    };

    // A start is a candidate when the needle's first and last bytes both
    // agree there. Eight starts are tested at once on 64-bit words (two
    // loads, both inside the name), and only candidates are checked byte by
    // byte. The last block is moved back to end at the last start; it may
    // overlap the one before, which only repeats a check.
    const std::uint8_t firstByte = needle[0];
    const std::uint8_t firstFold = fold[0];
    const std::uint8_t lastByte = needle[n - 1];
    const std::uint8_t lastFold = fold[n - 1];
    if constexpr (std::endian::native == std::endian::little) {
        if (last >= 7) {
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
            // 0x80 in exactly the zero bytes of x, 0 elsewhere.
            auto zeroBytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
            const std::uint64_t firstWord = kOnes * firstByte;
            const std::uint64_t firstFoldWord = kOnes * firstFold;
            const std::uint64_t lastWord = kOnes * lastByte;
            const std::uint64_t lastFoldWord = kOnes * lastFold;
            for (std::size_t s = 0;; s += 8) {
                if (s > last - 7) s = last - 7;
                std::uint64_t heads;
                std::uint64_t tails;
                std::memcpy(&heads, bytes + s, 8);
                std::memcpy(&tails, bytes + s + n - 1, 8);
                std::uint64_t candidates = zeroBytes((heads | firstFoldWord) ^ firstWord) &
                                           zeroBytes((tails | lastFoldWord) ^ lastWord);
                while (candidates != 0) {
                    const auto at = s + static_cast<std::size_t>(__builtin_ctzll(candidates) / 8);
                    if (agreesFrom(at)) return true;
                    candidates &= candidates - 1;
                }
                if (s == last - 7) return false;
            }
        }
    }
    for (std::size_t i = 0; i <= last; ++i) {
        if ((bytes[i] | firstFold) == firstByte && (bytes[i + n - 1] | lastFold) == lastByte &&
            agreesFrom(i))
            return true;
    }
    return false;
}

}  // namespace

NameMatcher::NameMatcher(std::string text) : needle_(std::move(text)) {
    if (isAscii(needle_)) {
        std::vector<std::uint8_t> bytes;
        foldAscii(needle_, bytes, foldMask_);
        asciiNeedle_ = std::move(bytes);
        return;
    }
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(needle_.data(), static_cast<int32_t>(needle_.size())))
            .foldCase(U_FOLD_CASE_DEFAULT);
    foldedNeedle_.assign(folded.getBuffer(), folded.getBuffer() + folded.length());
    // Some non-ASCII letters fold to ASCII (the Kelvin sign to "k"). Such a
    // needle can still be found in an ASCII name, byte by byte; any other
    // cannot be found there at all.
    std::string foldedUtf8;
    folded.toUTF8String(foldedUtf8);
    if (isAscii(foldedUtf8)) {
        foldAscii(foldedUtf8, foldedAsciiNeedle_, foldMask_);
        foldedIsAscii_ = true;
    }
}

bool NameMatcher::matches(std::string_view name) const {
    if (asciiNeedle_) {
        const std::size_t n = asciiNeedle_->size();
        return n == 0 || containsFolded(asciiNeedle_->data(), foldMask_.data(), n, name);
    }
    if (needle_.empty()) return true;
    // Most names are ASCII: they fold to themselves with "A" to "Z" lowered,
    // so they are settled without Unicode work.
    if (isAscii(name)) {
        return foldedIsAscii_ && !foldedAsciiNeedle_.empty() &&
               containsFolded(foldedAsciiNeedle_.data(), foldMask_.data(),
                              foldedAsciiNeedle_.size(), name);
    }
    return matchesUnicode(name);
}

bool NameMatcher::matchesUnicode(std::string_view name) const {
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
            .foldCase(U_FOLD_CASE_DEFAULT);
    return folded.indexOf(foldedNeedle_.data(), static_cast<int32_t>(foldedNeedle_.size()), 0) >= 0;
}

}  // namespace tarnwick
