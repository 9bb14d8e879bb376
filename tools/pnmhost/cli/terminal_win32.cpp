// Only a console has a console mode: _isatty would also take the NUL device and serial ports.
#include <windows.h>

#include "tools/pnmhost/cli/terminal.h"

namespace pnmhost {

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

}  // namespace pnmhost
