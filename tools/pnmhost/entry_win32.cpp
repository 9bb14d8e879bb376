// Windows hands the program its arguments in UTF-16; the kernel and the module take file names in
// UTF-8. Standard output carries raw samples and files, so it is binary: in text mode every LF
// would gain a CR.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/windows/text.h"
#include "tools/pnmhost/entry.h"

int wmain(int argc, wchar_t **argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(windows::utf8From(argv[i]));
    std::vector<char *> pointers;
    for (std::string &argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pnmhostMain(argc, pointers.data());
}
