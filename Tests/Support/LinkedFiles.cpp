#include "Support/LinkedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    const std::filesystem::path parent = std::filesystem::path(linkFolder).parent_path();
    const std::string dotfiles = (parent / "dotfiles").string();
    LinkedFile file;
    file.link = root / (linkFolder + "/" + name);
    std::string targetRelative;
    switch (shape) {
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
            root.symlink("real/" + name, dotfiles + "/" + name);
            break;
        case LinkShape::dangling:
            file.linkText = "../dotfiles/missing";
            root.mkdir(dotfiles);
            break;
    }
    if (!targetRelative.empty()) {
        root.write(targetRelative, contents);
        file.target = root / targetRelative;
        if (::chmod(file.target.c_str(), mode) != 0) abortFixture("chmod " + file.target);
    }
    root.mkdir(linkFolder);
    root.symlink(file.linkText, linkFolder + "/" + name);
    return file;
}

std::string checkWrittenThroughLink(const LinkedFile& file, const std::string& contents, mode_t mode) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file.link, error))) {
        return file.link + " is no longer a symbolic link";
    }
    if (std::filesystem::read_symlink(file.link, error).string() != file.linkText) {
        return file.link + " now leads elsewhere";
    }
    if (file.target.empty()) return "";
    struct stat status {};
    if (::lstat(file.target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return file.target + " is no longer a regular file";
    }
    if ((status.st_mode & 07777) != mode) {
        return file.target + " has the mode " + std::to_string(status.st_mode & 07777) + ", not " +
               std::to_string(mode);
    }
    if (readWhole(file.target) != contents) return file.target + " holds: " + readWhole(file.target);
    const std::filesystem::path folder = std::filesystem::path(file.target).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path() != file.target && entry.is_regular_file()) {
            return "left beside the file: " + entry.path().string();
        }
    }
    return "";
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnwick::testing
