/*
 * Turns mount table text, sysfs folders and udev links into plain values. A table line is split at
 * spaces, then its numbers are parsed and its text fields unescaped; a line that fails is dropped.
 * The table then serves to find the mount that holds a path and to rewrite that path as the
 * mounted file system names it. The device numbers and source of a mount lead on to the facts
 * about its disk and to its udev link name, with symbolic links resolved along the way.
 */
#include "TarnwickCore/Platform/Mounts.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <memory>

#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick::platform {
namespace {

// Runs of spaces separate as one, so no field is empty. The views point into `line` and must not
// outlive it.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && line[position] == ' ') ++position;
        if (position >= line.size()) break;
        const std::size_t end = std::min(line.find(' ', position), line.size());
        fields.push_back(line.substr(position, end - position));
        position = end;
    }
    return fields;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text has to be consumed: "8x" stops at the 'x' and is refused, as is a number too
    // large for the type.
    return error == std::errc() && end == text.data() + text.size();
}

// The product of two unsigned counts as bytes, saturated: a file system that
// reports absurd figures must not wrap into a negative size.
std::int64_t saturatedProduct(unsigned long long count, unsigned long long size) {
    unsigned long long product = 0;
    // Two limits are checked: 2^62 * 4 overflows the unsigned product itself, while 2^53 * 1024 =
    // 2^63 fits there but is one above the largest signed value. Both give that largest value.
    if (__builtin_mul_overflow(count, size, &product) ||
        product > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(product);
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target short without an error, so a completely filled buffer may hold
    // only part of it and counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> readFirstLine(const std::string& path) {
    std::ifstream stream(path);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The facts of a device folder in the sysfs device tree (a resolved path such as
// /sys/devices/pci0000:00/.../block/sda/sda1).
BlockDeviceFacts factsOfDeviceFolder(std::string folder) {
    // A partition carries a "partition" attribute; the removable flag lives on
    // the disk, its parent folder.
    if (isFile(folder + "/partition")) {
        folder = std::string(PathUtil::parentPath(folder));
    }
    BlockDeviceFacts facts;
    const auto removable = readFirstLine(folder + "/removable");
    // A missing attribute reads as not removable.
    facts.isRemovable = removable && removable->starts_with("1");
    // The bus shows in the device path: ".../usb2/2-1/2-1:1.0/host6/..." for a USB
    // disk, ".../firewire/..." or ".../ieee1394/..." for FireWire.
    facts.isExternalBus = folder.find("/usb") != std::string::npos ||
                          folder.find("/firewire") != std::string::npos ||
                          folder.find("/ieee1394") != std::string::npos;
    return facts;
}

// udev escapes bytes that are unsafe in a link name as "\xHH".
std::string decodeUdevName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned value = 0;
        // The sequence takes four bytes, so `i + 3` must still be a valid index. "\x20" becomes a
        // space; a sequence without two hex digits is copied byte by byte.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const auto [end, error] =
                std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16);
            if (error == std::errc() && end == name.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                // Together with the loop's own step this skips all four bytes.
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

}  // namespace

bool MountEntry::isReadOnlyMount() const {
    std::string_view options = mountOptions;
    while (!options.empty()) {
        // Whole options are compared, so "errors=remount-ro" does not count as "ro". For the last
        // option, find answers npos, which is cut to the remaining length.
        const std::size_t comma = std::min(options.find(','), options.size());
        if (options.substr(0, comma) == "ro") return true;
        // Also clamped, because the last option has no comma to remove; the text then becomes
        // empty and the loop ends.
        options.remove_prefix(std::min(comma + 1, options.size()));
    }
    return false;
}

std::string unescapeMountField(std::string_view field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            const unsigned value = static_cast<unsigned>(field[i + 1] - '0') * 64 +
                                   static_cast<unsigned>(field[i + 2] - '0') * 8 +
                                   static_cast<unsigned>(field[i + 3] - '0');
            // Three octal digits reach 511, so "\400" (256) fits no byte and stays as written.
            if (value <= 255) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<MountEntry> parseMountInfoLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splitting comes before unescaping: a space inside a mount point is still "\040" here, and
    // decoding it first would break the field in two.
    const auto fields = splitFields(line);
    // id parent major:minor root mount-point options [optional...] - type source super
    const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // Six fields must precede the separator, and the type and source must follow it. The number of
    // optional fields between varies, so the later fields are indexed from the separator and not
    // from the start.
    if (separator == fields.end() || separator - fields.begin() < 6 ||
        fields.end() - separator < 3) {
        return std::nullopt;
    }
    MountEntry entry;
    if (!parseNumber(fields[0], entry.mountID) || !parseNumber(fields[1], entry.parentID)) {
        return std::nullopt;
    }
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    entry.root = unescapeMountField(fields[3]);
    entry.mountPoint = unescapeMountField(fields[4]);
    entry.mountOptions = unescapeMountField(fields[5]);
    entry.fileSystemType = unescapeMountField(separator[1]);
    entry.source = unescapeMountField(separator[2]);
    // A line that ends after the source is accepted, with `superOptions` left empty.
    if (fields.end() - separator >= 4) entry.superOptions = unescapeMountField(separator[3]);
    return entry;
}

std::vector<MountEntry> readMountInfo(const std::string& path) {
    std::vector<MountEntry> entries;
    std::ifstream stream(path);
    if (!stream) return entries;
    std::string line;
    while (std::getline(stream, line)) {
        if (auto entry = parseMountInfoLine(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, std::string_view path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& mount : mounts) {
        if (!PathUtil::isAtOrUnder(path, mount.mountPoint)) continue;
        // With "/" and "/home" in the table, "/home/ann" matches both and the longer one wins. The
        // `>=` lets a later mount on the same point replace an earlier one.
        if (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size()) best = &mount;
    }
    // Points into the caller's vector, so it is valid only while that vector is unchanged.
    return best;
}

std::string pathInMountedFileSystem(const MountEntry& mount, std::string_view path) {
    // Clamped because substr throws when the start lies beyond the end of the path.
    std::string_view rest = path.substr(std::min(path.size(), mount.mountPoint.size()));
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // The slashes are stripped so that the rest is a relative name for the join. Nothing is left
    // when the path is the mount point itself, which is the mount's root.
    return rest.empty() ? mount.root : PathUtil::join(mount.root, rest);
}

std::optional<VolumeFigures> statVolume(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_frsize is the unit of the block counts; old file systems leave it 0.
    const unsigned long long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    VolumeFigures figures;
    figures.total = saturatedProduct(info.f_blocks, unit);
    figures.available = saturatedProduct(info.f_bavail, unit);
    figures.free = saturatedProduct(info.f_bfree, unit);
    figures.isReadOnly = (info.f_flag & ST_RDONLY) != 0;
    return figures;
}

std::optional<BlockDeviceFacts> blockDeviceFacts(const std::string& sysRoot, std::uint32_t major,
                                                 std::uint32_t minor, std::string_view source) {
    const std::string byNumber =
        sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // The link is resolved because the partition's parent folder and the bus names appear only in
    // the real device path.
    if (auto folder = resolvedPath(byNumber)) return factsOfDeviceFolder(*folder);
    if (source.starts_with("/dev/")) {
        std::string deviceName = PathUtil::lastComponent(source);
        // A source may itself be a link, as /dev/mapper names often are, while sysfs lists devices
        // by their kernel name.
        if (auto resolved = resolvedPath(std::string(source))) {
            deviceName = PathUtil::lastComponent(*resolved);
        }
        // A "." or ".." would resolve to a folder of sysfs that is no device and still yield
        // facts.
        if (!deviceName.empty() && deviceName != "." && deviceName != "..") {
            if (auto folder = resolvedPath(sysRoot + "/class/block/" + deviceName)) {
                return factsOfDeviceFolder(*folder);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> deviceLinkName(const std::string& directory, std::string_view source) {
    if (!source.starts_with("/dev/")) return std::nullopt;
    std::string deviceName = PathUtil::lastComponent(source);
    if (auto resolved = resolvedPath(std::string(source)))
        deviceName = PathUtil::lastComponent(*resolved);

    std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
    if (!stream) return std::nullopt;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const auto target = readLink(directory + "/" + name);
        // Link targets are usually relative, such as "../../sda1", so only the last component is
        // compared. An entry that is not a link gives no target and is passed over.
        if (target && PathUtil::lastComponent(*target) == deviceName) matches.push_back(name);
    }
    if (matches.empty()) return std::nullopt;
    // readdir promises no order, so sorting makes the choice repeatable. The names are compared
    // while still escaped.
    std::sort(matches.begin(), matches.end());
    return decodeUdevName(matches.front());
}

std::optional<std::string> resolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), ::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool existsAsNonDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace tarnwick::platform
