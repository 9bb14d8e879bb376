// POSIX hands the program its arguments as bytes, which pnmhost takes for UTF-8.
#include <csignal>

#include "tools/pnmhost/entry.h"

int main(int argc, char **argv) {
    // Past a file-size limit a write then fails with EFBIG, on any output, and is reported like a
    // full disk, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return pnmhostMain(argc, argv);
}
