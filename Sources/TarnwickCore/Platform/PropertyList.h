// PropertyList: reading the top-level dictionary of a property list with
// libplist, in its XML and its binary encoding.
//
// Only what the engine needs of a bundle's Info.plist is kept: the top-level
// keys with their text values; a value of any other type is kept as present
// but not text. Files larger than `kMaximumPropertyListBytes` are not parsed at
// all, so a crafted bundle cannot make the parser chew through an arbitrarily
// large input. Stateless; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The largest property list that is parsed: 1 MiB.
inline constexpr std::size_t kMaximumPropertyListBytes = std::size_t{1} << 20;

// The top level of a property list that is a dictionary. Each key maps to
// its text value (raw bytes as stored, which may hold any byte), or to nullopt
// when the value is not a text (a number, a date, an array, ...).
using PropertyListDictionary = std::map<std::string, std::optional<std::string>>;

// Parses `bytes` as a binary or an XML property list. Absent when the bytes
// are empty, larger than `kMaximumPropertyListBytes`, not a property list, or
// one whose top level is not a dictionary, and for a binary property list
// with a dictionary key holding a NUL character (such a key cannot be a C
// string, and the library's dictionary walk aborts the process on one).
[[nodiscard]] std::optional<PropertyListDictionary> parsePropertyListDictionary(
    std::string_view bytes);

// Reads the file `name` directly inside `directory` and parses it as
// `parsePropertyListDictionary` does. Absent when the entry is missing, is
// not a regular file (a symbolic link, a FIFO or a device is never opened),
// is larger than `kMaximumPropertyListBytes`, or cannot be read or parsed.
[[nodiscard]] std::optional<PropertyListDictionary> readPropertyListDictionary(
    const std::string& directory, const std::string& name);

}  // namespace tarnwick::platform
