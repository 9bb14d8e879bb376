// POSIX hands the program its arguments as bytes, which pnmhost takes for UTF-8.
#include "tools/pnmhost/entry.h"

int main(int argc, char **argv) { return pnmhostMain(argc, argv); }
