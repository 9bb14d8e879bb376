/*
 * Asks isatty about stderr's descriptor; any answer but 1 means no.
 */
#include <unistd.h>

#include "tools/pnmhost/cli/terminal.h"

namespace pnmhost {

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace pnmhost
