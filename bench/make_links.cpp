// make_links: builds a tree of files with two names each, or the same names
// as separate files, for timing scans of hard-linked trees.
//
//   make_links DEST LAYOUT [FILES] [--plain]
//
// Makes FILES files (default 100,000) of one byte, each with two names, so
// 2 × FILES names, 1,000 names a folder:
//   together  both names in one folder: DEST/dNNN/fK and DEST/dNNN/gK;
//   apart     the names in two folders: DEST/a/dNNN/fK and DEST/b/dNNN/fK;
//   deep      as apart, one level further down (DEST/a/dNNN/s/fK), for a
//             scan whose depth limit collapses the folders dNNN;
//   crossed   the files in a/, their second names in b/, spread so that
//             each folder of b/ holds names of files from every folder of
//             a/: DEST/a/dNNN/fK and DEST/b/dMMM/gK, MMM = K mod the folders.
// With --plain every name is a file of its own: the same names, no links.
// DEST must not exist yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "make_links: %s: %s\n", what.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

void makeFolder(const std::string& path) {
    check(::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + path);
}

void makeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    check(fd >= 0, "create " + path);
    check(::write(fd, "x", 1) == 1, "write " + path);
    ::close(fd);
}

// The second name: a link to `first`, or a file of its own.
void secondName(const std::string& first, const std::string& second, bool plain) {
    if (plain)
        makeFile(second);
    else
        check(::link(first.c_str(), second.c_str()) == 0, "link " + second);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_links DEST together|apart|deep|crossed [FILES] [--plain]\n");
        return 2;
    }
    const std::string dest = argv[1];
    const std::string layout = argv[2];
    long files = 100'000;
    bool plain = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0)
            plain = true;
        else
            files = std::atol(argv[i]);
    }
    if (layout != "together" && layout != "apart" && layout != "deep" && layout != "crossed") {
        std::fprintf(stderr, "make_links: unknown layout %s\n", layout.c_str());
        return 2;
    }
    check(::mkdir(dest.c_str(), 0755) == 0, "mkdir " + dest);
    constexpr long kNamesPerFolder = 1000;
    if (layout == "together") {
        constexpr long kFilesPerFolder = kNamesPerFolder / 2;
        for (long i = 0; i < files; ++i) {
            const std::string folder = dest + "/d" + std::to_string(i / kFilesPerFolder);
            if (i % kFilesPerFolder == 0) makeFolder(folder);
            const std::string first = folder + "/f" + std::to_string(i);
            makeFile(first);
            secondName(first, folder + "/g" + std::to_string(i), plain);
        }
        return 0;
    }
    if (layout == "crossed") {
        const long folders = (files + kNamesPerFolder - 1) / kNamesPerFolder;
        makeFolder(dest + "/a");
        makeFolder(dest + "/b");
        for (long f = 0; f < folders; ++f) {
            makeFolder(dest + "/a/d" + std::to_string(f));
            makeFolder(dest + "/b/d" + std::to_string(f));
        }
        for (long i = 0; i < files; ++i) {
            const std::string first = dest + "/a/d" + std::to_string(i / kNamesPerFolder) + "/f" + std::to_string(i);
            makeFile(first);
            secondName(first, dest + "/b/d" + std::to_string(i % folders) + "/g" + std::to_string(i), plain);
        }
        return 0;
    }
    const std::string below = layout == "deep" ? "/s" : "";
    makeFolder(dest + "/a");
    makeFolder(dest + "/b");
    for (long i = 0; i < files; ++i) {
        const std::string folder = "/d" + std::to_string(i / kNamesPerFolder);
        if (i % kNamesPerFolder == 0) {
            for (const char* side : {"/a", "/b"}) {
                makeFolder(dest + side + folder);
                if (!below.empty()) makeFolder(dest + side + folder + below);
            }
        }
        const std::string name = folder + below + "/f" + std::to_string(i);
        makeFile(dest + "/a" + name);
        secondName(dest + "/a" + name, dest + "/b" + name, plain);
    }
    return 0;
}
