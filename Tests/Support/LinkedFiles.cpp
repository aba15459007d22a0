/*
 * Builds a file reached through a chosen shape of link and later checks what a write made of it.
 * The `LinkedFile` from `makeLinkedFile` carries the expected state: an empty `linkText` means
 * there is no link to check, an empty `target` that no file lies at the end. The planted
 * temporaries must be checked, and thereby removed, before `checkWrittenThroughLink`, which
 * reports any stray regular file beside the target.
 */
#include "Support/LinkedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnwick::testing {

namespace {

[[noreturn]] void abortFixture(const std::string& what) {
    std::fprintf(stderr, "linked file fixture: %s\n", what.c_str());
    std::abort();
}

}  // namespace

LinkedFile makeLinkedFile(const TempDir& root, const std::string& linkFolder, const std::string& name,
                          LinkShape shape, const std::string& contents, mode_t mode) {
    // For the link folder "home/.config" this gives "home/dotfiles", a sibling of the link folder,
    // which is why the relative links below begin with "../dotfiles/".
    const std::filesystem::path parent = std::filesystem::path(linkFolder).parent_path();
    const std::string dotfiles = (parent / "dotfiles").string();
    LinkedFile file;
    file.link = root / (linkFolder + "/" + name);
    std::string targetRelative;
    switch (shape) {
        case LinkShape::plain:
            // No link is made and `linkText` stays empty, which tells `checkWrittenThroughLink` to
            // skip its link checks.
            root.mkdir(linkFolder);
            root.write(linkFolder + "/" + name, contents);
            file.target = file.link;
            if (::chmod(file.target.c_str(), mode) != 0) abortFixture("chmod " + file.target);
            return file;
        case LinkShape::absolute:
            targetRelative = dotfiles + "/" + name;
            file.linkText = root / targetRelative;
            break;
        case LinkShape::relative:
            targetRelative = dotfiles + "/" + name;
            file.linkText = "../dotfiles/" + name;
            break;
        case LinkShape::chain:
            targetRelative = dotfiles + "/real/" + name;
            file.linkText = "../dotfiles/" + name;
            // The text "real/<name>" is resolved from the dotfiles folder, where this second link
            // lies, not from the folder of the first link.
            root.symlink("real/" + name, dotfiles + "/" + name);
            break;
        case LinkShape::dangling:
            file.linkText = "../dotfiles/missing";
            root.mkdir(dotfiles);
            break;
    }
    // Only `dangling` leaves `targetRelative` empty; its `target` then stays empty as well.
    if (!targetRelative.empty()) {
        root.write(targetRelative, contents);
        file.target = root / targetRelative;
        // The mode is set after the contents are written, because a mode such as 0444 would keep
        // an ordinary user from writing them. An explicit chmod also gives the exact bits whatever
        // the umask is.
        if (::chmod(file.target.c_str(), mode) != 0) abortFixture("chmod " + file.target);
    }
    root.mkdir(linkFolder);
    root.symlink(file.linkText, linkFolder + "/" + name);
    return file;
}

std::string checkWrittenThroughLink(const LinkedFile& file, const std::string& contents, mode_t mode) {
    std::error_code error;
    if (!file.linkText.empty()) {
        // `symlink_status` does not follow the link, so a write that renamed its new file over the
        // link shows up here as a regular file.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file.link, error))) {
            return file.link + " is no longer a symbolic link";
        }
        if (std::filesystem::read_symlink(file.link, error).string() != file.linkText) {
            return file.link + " now leads elsewhere";
        }
    }
    // For a dangling link the unchanged link text is all there is to check.
    if (file.target.empty()) return "";
    struct stat status {};
    if (::lstat(file.target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return file.target + " is no longer a regular file";
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type. The message
    // prints modes in decimal, so 0640 reads as 416.
    if ((status.st_mode & 07777) != mode) {
        return file.target + " has the mode " + std::to_string(status.st_mode & 07777) + ", not " +
               std::to_string(mode);
    }
    if (readWhole(file.target) != contents) return file.target + " holds: " + readWhole(file.target);
    const std::filesystem::path folder = std::filesystem::path(file.target).parent_path();
    // The lock is named after the link, not the target. It therefore lies in the folder searched
    // below only for the `plain` shape, where the two are the same file.
    const std::string lock = file.link + ".lock";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path() != file.target && entry.path() != lock && entry.is_regular_file()) {
            return "left beside the file: " + entry.path().string();
        }
    }
    return "";
}

ReadOnlyFolder::ReadOnlyFolder(const LinkedFile& file, bool close) {
    if (!close) return;
    // Opening for append creates the lock file if it is absent and keeps its contents if it
    // exists. This must come before the chmod, since for `plain` the lock lies in the very folder
    // being closed.
    std::ofstream(file.link + ".lock", std::ios::binary | std::ios::app);
    folder_ = std::filesystem::path(file.target).parent_path().string();
    if (::chmod(folder_.c_str(), 0555) != 0) abortFixture("chmod " + folder_);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // The folder gets 0755 whatever its mode was before. A failure is ignored, as a destructor has
    // no way to answer it.
    if (!folder_.empty()) (void)::chmod(folder_.c_str(), 0755);
}

// For a target named "rc" the own leftover is ".rc.tmp-0123456789ab", and the others are
// ".notes.txt.tmp-0123456789ab", ".rc.old.tmp-0123456789ab" and
// ".rc.tmp-0123456789ab.tmp-0123456789ab".
PlantedTemporaries plantStaleTemporaries(const LinkedFile& file) {
    const std::filesystem::path folder = std::filesystem::path(file.target).parent_path();
    const std::string name = std::filesystem::path(file.target).filename().string();
    const std::string digits = ".tmp-0123456789ab";
    PlantedTemporaries planted;
    planted.own = (folder / ("." + name + digits)).string();
    for (const std::string& other : {".notes.txt" + digits,  // another name's
                                     "." + name + ".old" + digits,  // a name that begins with the file's
                                     "." + name + digits + digits}) {  // a temporary's temporary
        planted.others.push_back((folder / other).string());
    }
    const timespec longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    std::vector<std::string> all = planted.others;
    all.push_back(planted.own);
    for (const std::string& path : all) {
        // Each file holds its own path, so the later check can tell an untouched file without a
        // stored copy. The stream is a temporary, closed at the end of this statement; the times
        // are set afterwards because writing would renew them.
        std::ofstream(path, std::ios::binary) << path;
        if (::utimensat(AT_FDCWD, path.c_str(), longAgo, 0) != 0) abortFixture("utimensat " + path);
    }
    return planted;
}

std::string checkOnlyOwnTemporarySwept(const PlantedTemporaries& planted) {
    std::string failure;
    if (std::filesystem::exists(planted.own)) failure = "the write's own leftover is still there: " + planted.own;
    for (const std::string& other : planted.others) {
        // The first failure is kept, but the loop goes on so that every other file is removed. A
        // missing file reads as empty text, which differs from its path and so is reported too.
        if (failure.empty() && readWhole(other) != other) failure = "the user's file is gone or changed: " + other;
        std::error_code error;
        std::filesystem::remove(other, error);
    }
    return failure;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnwick::testing
