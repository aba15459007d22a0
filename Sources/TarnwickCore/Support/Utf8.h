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
// as a visible mark, so that one name always reads as one line and never as
// another name. C0 controls become their control pictures (U+2400 to U+241F:
// a line feed is "\u240A"), DEL becomes U+2421, the line and paragraph
// separators and NEXT LINE (U+2028, U+2029, U+0085) become U+2424, other C1
// controls U+FFFD, and so does every default-ignorable code point (Unicode's
// Default_Ignorable_Code_Point, from ICU): the zero-width characters
// (U+200B, U+2060 to U+2064, U+FEFF), the soft hyphen, Hangul fillers,
// Mongolian selectors, tags, variation selectors and the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// with which "keyrings" followed by U+200B reads as "keyrings", or a name
// reorders itself. Emoji read as written: U+FE0F right after an
// Extended_Pictographic character stays, and so does U+200D between two (the
// first may carry its U+FE0F or skin tone). A base character keeps 4
// combining marks (Mn, Me); each further one becomes U+FFFD, so that a name
// is never drawn as a column over the lines above it. Other text is kept
// byte for byte. Pure; any thread.
[[nodiscard]] std::string utf8OneLine(std::string_view bytes);

// How many characters a name keeps in a line of other text by default: a
// name of 255 bytes would otherwise run past a dialog's edge.
inline constexpr std::size_t kNameInLineCharacters = 48;

// `bytes` as one name among other text (a list of names, a question that
// quotes it): `utf8OneLine`; when longer than `maxCharacters` characters,
// shortened in the middle to that many, its start and its end joined by an
// ellipsis ("…"); then isolated between U+2068 and U+2069 (first strong
// isolate, pop directional isolate), so that a right-to-left name can never
// reorder the names and words beside it. The isolates show nothing. Pure;
// any thread.
[[nodiscard]] std::string utf8NameInLine(std::string_view bytes,
                                         std::size_t maxCharacters = kNameInLineCharacters);

// `raw` as one line of text for people (a terminal, the tray menu, a D-Bus
// answer): its UTF-8 view (invalid sequences replaced by U+FFFD) with every
// character that `utf8OneLine` marks escaped instead (the two decide by one
// rule): "\n", "\r" and "\t" as those two-character escapes, other C0
// controls and DEL as "\xHH", C1 controls (U+0080 to U+009F) as "\u00HH",
// the line and paragraph separators as "\u2028" and "\u2029", and every
// character that hides itself (the default-ignorable code points but for the
// emoji joiner and selector it keeps, combining marks past 4 on one base)
// as "\uHHHH" ("\u200B", "\u202E"), or "\UHHHHHHHH" above U+FFFF
// ("\U000E0041"). Everything else, the backslash included, is kept.
// Pure; any thread.
[[nodiscard]] std::string displayText(std::string_view raw);

}  // namespace tarnwick
