/*
 * Cuts, joins and compares paths purely as bytes. The functions that split or compare paths first
 * trim trailing slashes through keyView, so "/a/b/" and "/a/b" behave alike, while join and expand
 * keep such slashes. A returned string_view points into the caller's text, which must outlive it.
 */
#include "TarnwickCore/Support/PathUtil.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <numeric>

#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick::PathUtil {

namespace {

// `normalizedPathKey` without the copy; the view points into `path`.
std::string_view keyView(std::string_view path) noexcept {
    while (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// An extension is at most 24 bytes, and the search for its dot looks at no more
// than the final 25 bytes and never at the first one.
constexpr std::size_t kExtensionWindow = 25;

}  // namespace

std::string join(std::string_view base, std::string_view component) {
    std::string out;
    if (base.empty()) {
        out.assign(component);
        return out;
    }
    out.reserve(base.size() + 1 + component.size());
    out.append(base);
    if (base.back() != '/') out.push_back('/');
    out.append(component);
    return out;
}

std::string lastComponent(std::string_view path) {
    const std::string_view trimmed = keyView(path);
    const std::size_t slash = trimmed.rfind('/');
    // After trimming, a slash in last place can only be the root itself, which is answered whole.
    if (slash == std::string_view::npos || slash + 1 == trimmed.size()) {
        return std::string(trimmed);
    }
    return std::string(trimmed.substr(slash + 1));
}

std::string_view extensionBytes(std::string_view name) noexcept {
    const std::size_t n = name.size();
    if (n < 3) return {};
    // For n = 30 this is 5, so bytes 5 to 29 are searched; for n = 10 it is 1. Since it is never
    // 0, a leading dot is skipped and the loop ends before the unsigned i could wrap.
    const std::size_t lowest = std::max(n, kExtensionWindow + 1) - kExtensionWindow;
    for (std::size_t i = n - 1; i >= lowest; --i) {
        if (name[i] == '.') {
            return name.substr(i + 1);  // empty when the dot is the last byte
        }
    }
    return {};
}

std::string lowercasedExtension(std::span<const std::uint8_t> bytes) {
    return fileExtension(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string fileExtension(std::string_view name) {
    std::string ext(extensionBytes(name));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return utf8Lossy(ext);
}

std::string expand(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.starts_with("~/")) return join(home, path.substr(2));
    return std::string(path);
}

std::string normalizedPathKey(std::string_view path) {
    return std::string(keyView(path));
}

bool isAtOrUnder(std::string_view path, std::string_view prefix) noexcept {
    const std::string_view p = keyView(path);
    const std::string_view q = keyView(prefix);
    // The root key already ends in the separator, so the last test below would look for a second
    // slash and reject "/a".
    if (q == "/") return p.starts_with('/');
    if (p == q) return true;
    // The size test keeps p[q.size()] in range. For "/ab" against "/a" that byte is 'b', so there
    // is no match.
    return p.size() > q.size() && p.starts_with(q) && p[q.size()] == '/';
}

std::string_view parentPath(std::string_view path) noexcept {
    const std::string_view trimmed = keyView(path);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Keeps the slash itself; cutting before it would give "/a" an empty parent.
    if (slash == 0) return trimmed.substr(0, 1);
    return trimmed.substr(0, slash);
}

}  // namespace tarnwick::PathUtil
