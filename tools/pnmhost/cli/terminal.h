// Whether a person reads stderr as it comes.
#ifndef PNMHOST_TERMINAL_H
#define PNMHOST_TERMINAL_H

namespace pnmhost {

// True when stderr is a terminal (on Windows a console); false for a file, a pipe or a device.
bool standardErrorIsTerminal();

}  // namespace pnmhost

#endif
