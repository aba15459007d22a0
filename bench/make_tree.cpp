// make_tree: builds the benchmark tree, deterministically.
//
//   make_tree DEST [ENTRIES]
//
// Creates about ENTRIES entries (default 1,000,000) under DEST: a regular
// hierarchy of folders six wide and five deep holding small files of varied
// sizes, a few very wide folders, a few very deep chains, sparse files and hard
// links (every 40th file is a further link to an earlier file, some across
// folders). DEST must not exist yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ull;
std::uint64_t nextRandom() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

long long entries = 0;
std::vector<std::string> linkable;
char payload[8192];

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

void makeDir(const std::string& path) {
    check(::mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
    ++entries;
}

void makeFile(const std::string& path) {
    ++entries;
    if (!linkable.empty() && entries % 40 == 0) {
        const std::string& target = linkable[nextRandom() % linkable.size()];
        check(::link(target.c_str(), path.c_str()) == 0, "link " + path);
        return;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "open " + path);
    const std::uint64_t r = nextRandom();
    if (r % 500 == 0) {
        check(::ftruncate(fd, static_cast<off_t>(64 << 20)) == 0, "ftruncate " + path);  // sparse
    } else {
        const std::size_t size = (r % 7 == 0) ? 0 : static_cast<std::size_t>(r % sizeof payload);
        check(::write(fd, payload, size) == static_cast<ssize_t>(size), "write " + path);
    }
    ::close(fd);
    if (r % 97 == 0 && linkable.size() < 5000) linkable.push_back(path);
}

const char* const kExtensions[] = {".txt", ".jpg", ".cpp", ".h", ".json", ".log", ".o", ".mp3", ".pdf", ""};

std::string fileName(int i) {
    return "file-" + std::to_string(i) + kExtensions[static_cast<std::size_t>(i) % 10];
}

// Six folders wide, `depth` levels deep, `files` files per folder; iterative.
void regular(const std::string& root, int depth, int files, long long budget) {
    struct Item { std::string path; int level; };
    std::vector<Item> stack{{root, 0}};
    while (!stack.empty() && entries < budget) {
        Item item = std::move(stack.back());
        stack.pop_back();
        makeDir(item.path);
        for (int i = 0; i < files && entries < budget; ++i) makeFile(item.path + "/" + fileName(i));
        if (item.level < depth)
            for (int d = 5; d >= 0; --d)
                stack.push_back({item.path + "/dir-" + std::to_string(d), item.level + 1});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_tree DEST [ENTRIES]\n");
        return 2;
    }
    const std::string dest = argv[1];
    const long long target = argc > 2 ? std::atoll(argv[2]) : 1000000;
    for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<char>('a' + i % 26);

    makeDir(dest);
    // Very wide folders: 3 x 2% of the entries.
    for (int w = 0; w < 3; ++w) {
        const std::string dir = dest + "/wide-" + std::to_string(w);
        makeDir(dir);
        for (long long i = 0; i < target / 50; ++i) makeFile(dir + "/" + fileName(static_cast<int>(i)));
    }
    // Very deep chains: 4 chains of 300 levels with a file on each level.
    for (int c = 0; c < 4; ++c) {
        std::string dir = dest + "/deep-" + std::to_string(c);
        for (int level = 0; level < 300; ++level) {
            makeDir(dir);
            makeFile(dir + "/leaf.dat");
            dir += "/d";
        }
    }
    // The regular hierarchy fills the rest, in parts so that it stays balanced.
    for (int part = 0; entries < target; ++part)
        regular(dest + "/tree-" + std::to_string(part), 4, 60, target);
    std::printf("%lld entries\n", entries);
    return 0;
}
