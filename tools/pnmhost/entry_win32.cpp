// Windows hands the program its arguments in UTF-16; the kernel and the module take file names in
// UTF-8. Standard output carries raw samples and files, so it is binary: in text mode every LF
// would gain a CR.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/windows/text.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/entry.h"

int wmain(int argc, wchar_t **argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> arguments;
    std::vector<char *> pointers;
    try {
        for (int i = 0; i < argc; ++i) arguments.push_back(windows::utf8From(argv[i]));
        for (std::string &argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc &) {
        return pnmhost::reportOutOfMemory();
    }
    return pnmhostMain(argc, pointers.data());
}
