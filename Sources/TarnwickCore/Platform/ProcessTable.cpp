/*
 * Answers questions about running processes from the files and links below a proc root that the
 * caller may choose, and reports failure as an empty, absent, invalid or false result. The queries
 * share no state and read afresh, so a process can end between two of them. Signalling takes two
 * steps: a handle is opened for a process id, and the signal then goes through that handle instead
 * of the id. The path comparison works on text alone.
 */
#include "TarnwickCore/Platform/ProcessTable.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FileContent.h"

namespace tarnwick::platform {

namespace {

std::optional<std::string> readLinkText(const std::string& path) {
    std::string buffer(256, '\0');
    for (;;) {
        // readlink cuts a long target without an error and adds no terminator, so a result that
        // fills the buffer may be incomplete. A target of exactly 256 bytes is therefore read
        // again with room for 512.
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        if (buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Empty runs between slashes are dropped, so "/a//b/" gives "a" and "b". The views point into
// `path`, whose text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<pid_t> processIDs(const std::string& procRoot) {
    std::vector<pid_t> ids;
    DIR* folder = ::opendir(procRoot.c_str());
    if (folder == nullptr) return ids;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long value = std::strtol(entry->d_name, nullptr, 10);
        if (value > 0) ids.push_back(static_cast<pid_t>(value));
    }
    ::closedir(folder);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::string> processExecutable(pid_t pid, const std::string& procRoot) {
    std::optional<std::string> target = readLinkText(procRoot + "/" + std::to_string(pid) + "/exe");
    if (!target) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    // The kernel adds this mark to the link text once the executable's file has been unlinked; it
    // is not part of the path.
    if (target->size() >= deleted.size() &&
        std::string_view(*target).substr(target->size() - deleted.size()) == deleted)
        target->resize(target->size() - deleted.size());
    return target;
}

std::optional<std::string> processEnvironmentValue(pid_t pid, std::string_view name,
                                                  const std::string& procRoot) {
    // With a '=' in the name, asking for "A=B" would match the entry "A=B=c", which belongs to the
    // variable A.
    if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
    const auto text = readWholeFile(procRoot + "/" + std::to_string(pid) + "/environ", 4u << 20);
    if (!text.ok()) return std::nullopt;
    const std::string& entries = text.value();
    std::size_t start = 0;
    while (start < entries.size()) {
        std::size_t end = entries.find('\0', start);
        // A last entry without a closing NUL runs to the end of the text.
        if (end == std::string::npos) end = entries.size();
        const std::string_view entry(entries.data() + start, end - start);
        // The size test comes first so that the byte after the name exists. That byte must be '=',
        // or "PATH" would match "PATHS=x".
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> processRootFile(pid_t pid, const std::string& relative, const std::string& procRoot) {
    const auto text = readWholeFile(procRoot + "/" + std::to_string(pid) + "/root/" + relative, 64u << 10);
    if (!text.ok()) return std::nullopt;
    return text.value();
}

std::optional<uid_t> processOwner(pid_t pid, const std::string& procRoot) {
    struct stat info{};
    if (::stat((procRoot + "/" + std::to_string(pid)).c_str(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

uid_t currentUserID() { return ::getuid(); }

std::optional<std::string> currentExecutable() {
    std::optional<std::string> path = processExecutable(::getpid());
    if (!path) return std::nullopt;
    return canonicalPath(*path);
}

UniqueFd openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

bool signalProcessHandle(const UniqueFd& handle, int signal) {
    if (!handle.valid()) return false;
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, handle.get(), signal, nullptr, 0) == 0;
#else
    (void)signal;
    return false;
#endif
}

bool pathIsAtOrUnder(const std::string& candidate, const std::string& root) {
    const std::vector<std::string_view> rootParts = components(root);
    const std::vector<std::string_view> parts = components(candidate);
    // std::equal reads as many parts as the root has, so a shorter candidate must be turned away
    // first. The root "/" has no parts and therefore holds every path.
    if (parts.size() < rootParts.size()) return false;
    return std::equal(rootParts.begin(), rootParts.end(), parts.begin());
}

}  // namespace tarnwick::platform
