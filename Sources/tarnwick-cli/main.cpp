// Entry of the command-line program `tarnwick`.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("tarnwick: the command-line tool is not built yet\n", stderr);
    return 1;
}
