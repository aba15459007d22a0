// UTF-8 views of raw bytes.
//
// File names, program output and file contents on Linux are bytes that need not
// be valid UTF-8. Everything shown to people or written as JSON or CSV goes
// through `utf8Lossy`, which keeps valid text unchanged and replaces every
// invalid sequence with U+FFFD, so the raw bytes themselves never have to be
// altered to be displayed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF). The empty text is valid. Pure; any thread.
[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;

// `bytes` decoded as UTF-8 with each invalid sequence replaced by U+FFFD
// (EF BF BD), following the Unicode "maximal subpart" practice: a truncated but
// otherwise valid prefix of a sequence gives one U+FFFD, every other invalid
// byte gives one U+FFFD of its own. Valid input is answered byte for byte, NUL
// bytes included. Pure; any thread.
[[nodiscard]] std::string utf8Lossy(std::string_view bytes);

// The length of the longest prefix of `bytes` of at most `limit` bytes that
// ends between two whole characters: a well-formed sequence is kept or cut as
// a whole, and a byte of an ill-formed stretch counts as one character of its
// own, so that a name of stray bytes (0x80 to 0xBF, say) is cut byte by byte.
// Answers `bytes.size()` when that is within `limit`. Pure; any thread.
[[nodiscard]] std::size_t utf8PrefixLength(std::string_view bytes, std::size_t limit) noexcept;

// `bytes` as one line of text for people (dialogs, labels, banners):
// `utf8Lossy`, then every character that would break or hide the line shown
// as a visible mark, so that one name always reads as one line. C0 controls
// become their control pictures (U+2400 to U+241F: a line feed is "\u240A"),
// DEL becomes U+2421, the line and paragraph separators and NEXT LINE
// (U+2028, U+2029, U+0085) become U+2424, other C1 controls U+FFFD. Other
// text is kept byte for byte. Pure; any thread.
[[nodiscard]] std::string utf8OneLine(std::string_view bytes);

// `raw` as one line of text for people (a terminal, the tray menu, a D-Bus
// answer): its UTF-8 view (invalid sequences replaced by U+FFFD) with every
// control character escaped: "\n", "\r" and "\t" as those two-character
// escapes, other C0 controls and DEL as "\xHH", and C1 controls (U+0080 to
// U+009F) as "\u00HH". Everything else, the backslash included, is kept.
// Pure; any thread.
[[nodiscard]] std::string displayText(std::string_view raw);

}  // namespace tarnwick
