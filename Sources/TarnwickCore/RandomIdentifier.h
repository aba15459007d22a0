// RandomIdentifier: random UUID texts for new records (cleanup rules, history
// entries) and the check of a stored UUID text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A new random UUID (version 4, RFC 4122 variant) in its canonical text form:
// 36 characters, upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12
// joined by "-". Any thread; never fails.
[[nodiscard]] std::string randomUuidString();

// The canonical upper-case form of a UUID text of 36 characters (groups of 8,
// 4, 4, 4 and 12 hexadecimal digits in either case, joined by "-"); absent for
// any other text.
[[nodiscard]] std::optional<std::string> canonicalUuidString(std::string_view text);

}  // namespace tarnwick
