// PathUtil: the path-string helpers every part of the engine uses to build, cut
// and compare POSIX paths.
//
// Paths are plain byte strings with "/" as the separator; nothing here touches
// the file system, resolves "." or "..", or folds case. Every function is pure,
// total (never fails) and may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::PathUtil {

// `base` and `component` joined by one "/": the component alone when the base is
// empty; "/" + component when the base is "/"; base + component when the base
// already ends in "/"; else base + "/" + component. The component is not
// inspected, so one that begins with "/" gives a double slash after a non-empty
// base.
[[nodiscard]] std::string join(std::string_view base, std::string_view component);

// The last component of a path: "/" for "/" and for a text of slashes only;
// trailing slashes are ignored ("/a/b/" gives "b"); a text without "/" is
// answered unchanged (the empty text gives the empty text).
[[nodiscard]] std::string lastComponent(std::string_view path);

// The raw bytes of a file name's extension, without the dot and not lower-cased,
// or an empty view when the name has none. The rule: names of fewer than 3 bytes
// have none; the last "." among the final 25 bytes (never the first byte of the
// name) starts it; a name ending in "." has none. So an extension has at most 24
// bytes. The view points into `name`. For callers that look extensions up on a
// hot path without allocating; others use `fileExtension`.
[[nodiscard]] std::string_view extensionBytes(std::string_view name) noexcept;

// The extension of a name given as a buffer of UTF-8 bytes (rule as in
// `extensionBytes`), with ASCII A-Z lower-cased (other bytes unchanged, so
// non-ASCII letters keep their case) and decoded as UTF-8 with invalid sequences
// replaced by U+FFFD. Empty when the name has no extension.
[[nodiscard]] std::string lowercasedExtension(std::span<const std::uint8_t> bytes);

// `lowercasedExtension` of the name's bytes: "Report.PDF" gives "pdf",
// "archive.tar.gz" gives "gz", ".profile" and "notes." give "".
[[nodiscard]] std::string fileExtension(std::string_view name);

// Home expansion against the home folder's path `home`: "~" gives `home`; a path
// beginning with "~/" gives join(home, rest); every other path ("~x", "a/~",
// "/~") is answered unchanged. Other users' homes ("~name") are not expanded.
// When `home` is empty, "~/x" gives the relative "x": callers pass a real home.
[[nodiscard]] std::string expand(std::string_view path, std::string_view home);

// The key under which paths are compared: trailing slashes are removed while the
// text is at least two bytes long and ends in "/", so "/a///" gives "/a", "///"
// gives "/", and "/" and "" stay as they are. Nothing else changes: case, inner
// double slashes, "." and ".." are kept.
[[nodiscard]] std::string normalizedPathKey(std::string_view path);

// Whether `path` equals `prefix` or lies below it, comparing the normalized keys
// as case-sensitive bytes: under the prefix "/" every key that begins with "/"
// (and no relative path); otherwise the keys are equal or the path's key begins
// with the prefix's key followed by "/" ("/ab" is not under "/a").
[[nodiscard]] bool isAtOrUnder(std::string_view path, std::string_view prefix) noexcept;

// The folder part of a path: everything before its last component, trailing
// slashes ignored. "/a/b" and "/a/b/" give "/a", "/a" and "/" give "/", "a/b"
// gives "a"; a bare name ("a") and the empty text give the empty text (callers
// that open the folder use "." for it). Inner double slashes are kept ("a//b"
// gives "a/"). The view points into `path`.
[[nodiscard]] std::string_view parentPath(std::string_view path) noexcept;

}  // namespace tarnwick::PathUtil
