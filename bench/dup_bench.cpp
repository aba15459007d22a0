// dup_bench: scans one folder with the engine and runs the duplicate finder
// over the tree, printing the timing of both and, on request, the groups.
//
//   dup_bench PATH [--min-size BYTES] [--threads N] [--groups FILE]
//   dup_bench --generate DIR TRUTH
//   dup_bench --generate-small DIR TRUTH
//
// --groups writes one group per line: the group's paths sorted bytewise and
// joined by a tab, the lines sorted, so that bench/dup-compare.sh can compare
// them with the output of other tools. The home trash of the benchmark is a
// folder that does not exist, so nothing in PATH is skipped as a trash.
//
// --generate writes the comparison tree into DIR (which must not exist) and
// its true duplicate groups into TRUTH, in the --groups form. The tree holds
// 20,816 files and about 3.2 GB in 200 folders, from a fixed seed:
//   - 1,200 duplicate groups of 2, 3 or 4 copies, 4 KiB to 2 MiB each,
//     and 8 pairs of 32 MiB copies;
//   - 2,500 pairs of files of equal size and different content (4 to 512 KiB);
//   - 600 pairs equal in their first 64 KiB only (80 KiB to 2 MiB), differing
//     in the last byte;
//   - 11,000 files of 1 to 64 KiB with their own content.
// --generate-small writes the tree of many small files the same way: 39,000
// files in 100 folders, all of 2 to 16 KiB:
//   - 10,000 duplicate groups of 3 copies;
//   - 2,000 pairs of files of equal size and different content;
//   - 5,000 files with their own content.
// No hidden files, links or empty files, so every tool sees the same set.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// splitmix64: a fast deterministic generator for sizes and content.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Log-uniform between `low` and `high` bytes.
    std::int64_t size(std::int64_t low, std::int64_t high) {
        const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
        return static_cast<std::int64_t>(std::exp(
            std::log(static_cast<double>(low)) +
            unit * (std::log(static_cast<double>(high)) - std::log(static_cast<double>(low)))));
    }
};

std::string bytesFor(std::uint64_t seed, std::int64_t size) {
    Random random{seed};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = random.next();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    for (; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random.next());
    return bytes;
}

// Writes a generated tree: files spread over numbered folders in turn, and
// the true groups.
class TreeWriter {
  public:
    TreeWriter(std::string dir, int folders) : dir_(std::move(dir)), folders_(folders) {}

    bool makeFolders() {
        if (::mkdir(dir_.c_str(), 0755) != 0) {
            std::perror(dir_.c_str());
            return false;
        }
        for (int i = 0; i < folders_; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/d%03d", i);
            if (::mkdir((dir_ + name).c_str(), 0755) != 0) {
                std::perror(name);
                return false;
            }
        }
        return true;
    }

    // One new file of `bytes`; answers its path.
    std::string file(const std::string& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%03d/f%05d.bin", files_ % folders_, files_);
        ++files_;
        const std::string path = dir_ + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) failed_ = true;
        total_ += static_cast<std::int64_t>(bytes.size());
        return path;
    }

    // `copies` files of the same `size` bytes, recorded as one true group.
    void duplicates(std::uint64_t seed, std::int64_t size, int copies) {
        const std::string bytes = bytesFor(seed, size);
        std::vector<std::string> paths;
        for (int c = 0; c < copies; ++c) paths.push_back(file(bytes));
        std::sort(paths.begin(), paths.end());
        std::string line;
        for (const std::string& p : paths) line += (line.empty() ? "" : "\t") + p;
        truth_.push_back(line);
    }

    int finish(const std::string& truthPath) {
        std::sort(truth_.begin(), truth_.end());
        std::ofstream out(truthPath, std::ios::binary);
        for (const std::string& line : truth_) out << line << '\n';
        std::printf("generated %d files, %lld bytes, %zu duplicate groups\n", files_,
                    static_cast<long long>(total_), truth_.size());
        return failed_ || !out ? 1 : 0;
    }

  private:
    std::string dir_;
    int folders_;
    int files_ = 0;
    std::int64_t total_ = 0;
    bool failed_ = false;
    std::vector<std::string> truth_;
};

int generate(const std::string& dir, const std::string& truthPath) {
    TreeWriter tree(dir, 200);
    if (!tree.makeFolders()) return 1;
    Random random{20261213};
    std::uint64_t seed = 1;
    for (int g = 0; g < 1200; ++g) tree.duplicates(seed++, random.size(4096, 2 * 1048576), 2 + g % 3);
    for (int g = 0; g < 8; ++g) tree.duplicates(seed++, 32 * 1048576, 2);
    for (int p = 0; p < 2500; ++p) {
        const std::int64_t size = random.size(4096, 512 * 1024);
        tree.file(bytesFor(seed++, size));
        tree.file(bytesFor(seed++, size));
    }
    for (int p = 0; p < 600; ++p) {
        const std::int64_t size = random.size(80 * 1024, 2 * 1048576);
        std::string bytes = bytesFor(seed++, size);
        tree.file(bytes);
        bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
        tree.file(bytes);
    }
    for (int u = 0; u < 11000; ++u) tree.file(bytesFor(seed++, random.size(1024, 64 * 1024)));
    return tree.finish(truthPath);
}

// The tree of many small files: 39,000 files in 100 folders.
int generateSmall(const std::string& dir, const std::string& truthPath) {
    TreeWriter tree(dir, 100);
    if (!tree.makeFolders()) return 1;
    Random random{20261215};
    std::uint64_t seed = 1;
    for (int g = 0; g < 10000; ++g) tree.duplicates(seed++, random.size(2048, 16384), 3);
    for (int p = 0; p < 2000; ++p) {
        const std::int64_t size = random.size(2048, 16384);
        tree.file(bytesFor(seed++, size));
        tree.file(bytesFor(seed++, size));
    }
    for (int u = 0; u < 5000; ++u) tree.file(bytesFor(seed++, random.size(2048, 16384)));
    return tree.finish(truthPath);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwick;
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: dup_bench PATH [--min-size BYTES] [--threads N] [--groups FILE]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--generate") == 0 || std::strcmp(argv[1], "--generate-small") == 0) {
        if (argc != 4) {
            std::fprintf(stderr, "usage: dup_bench --generate DIR TRUTH | --generate-small DIR TRUTH\n");
            return 2;
        }
        return std::strcmp(argv[1], "--generate") == 0 ? generate(argv[2], argv[3])
                                                        : generateSmall(argv[2], argv[3]);
    }
    std::string path = argv[1];
    std::int64_t minimumSize = 1;
    int threads = 0;
    std::string groupsFile;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--min-size") == 0) {
            minimumSize = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threads = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--groups") == 0) {
            groupsFile = argv[i + 1];
        } else {
            std::fprintf(stderr, "dup_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    auto scanned = DiskScanner().scan(path, ScanOptions::defaults());
    if (!scanned.ok()) {
        std::fprintf(stderr, "%s\n", scanned.error().errorDescription().c_str());
        return 1;
    }
    const double scanSeconds = secondsSince(start);

    const TrashService trash(
        "/nonexistent-home", "/nonexistent-home/.local/share/Trash",
        [] { return std::vector<std::string>{}; },
        TrashService::defaultTrashItem("/nonexistent-home/.local/share/Trash"));
    DuplicateProgress last;
    const auto findStart = std::chrono::steady_clock::now();
    auto groups = DuplicateFinder::find(
        scanned->root, DuplicateOptions{minimumSize, false, false, true}, trash,
        [&last](const DuplicateProgress& progress) { last = progress; }, {},
        FileContentSource::system(), threads);
    const double findSeconds = secondsSince(findStart);
    if (!groups.ok()) {
        std::fprintf(stderr, "%s\n", groups.error().message().c_str());
        return 1;
    }

    std::int64_t files = 0;
    for (const DuplicateGroup& group : *groups)
        files += static_cast<std::int64_t>(group.files.size());
    std::printf(
        "scan %.3f s  find %.3f s  total %.3f s  files %lld  candidates %lld  groups %zu  "
        "files in groups %lld  wasted %lld  bytes hashed %lld\n",
        scanSeconds, findSeconds, secondsSince(start),
        static_cast<long long>(scanned->stats.fileCount),
        static_cast<long long>(last.candidateCount), groups->size(), static_cast<long long>(files),
        static_cast<long long>(DuplicateFinder::totalWasted(*groups)),
        static_cast<long long>(last.bytesHashed));

    if (!groupsFile.empty()) {
        std::vector<std::string> lines;
        for (const DuplicateGroup& group : *groups) {
            std::vector<std::string> paths;
            for (const NodeRef& file : group.files) paths.push_back(file->path());
            std::sort(paths.begin(), paths.end());
            std::string line;
            for (const std::string& p : paths) line += (line.empty() ? "" : "\t") + p;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::ofstream out(groupsFile, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
    }
    return 0;
}
