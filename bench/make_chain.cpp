// make_chain: makes a chain of folders, each the only folder in its parent,
// for the deep-chain benchmark (bench/chain.sh).
//
//   make_chain DIR LEVELS [--comb]
//
// DIR is created and LEVELS folders named "d" are made below it, one inside
// the other, each opened relative to the one before (the path soon passes
// PATH_MAX). With --comb every level also holds an empty folder "s" beside "d".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_chain DIR LEVELS [--comb]\n");
        return 2;
    }
    const long levels = std::atol(argv[2]);
    const bool comb = argc > 3 && std::strcmp(argv[3], "--comb") == 0;
    if (::mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        std::perror(argv[1]);
        return 1;
    }
    int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long i = 0; i < levels && fd >= 0; ++i) {
        if (comb && ::mkdirat(fd, "s", 0755) != 0 && errno != EEXIST) break;
        if (::mkdirat(fd, "d", 0755) != 0 && errno != EEXIST) break;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        std::perror("make_chain");
        return 1;
    }
    ::close(fd);
    return 0;
}
