// The one file that an interruption removes: SIGINT, SIGTERM or SIGHUP on POSIX, a console's
// control event on Windows. The handler removes it and the program then ends as the interruption
// would have ended it. A temporary file is made and named while interruptions are held, so that
// no interruption finds it existing but not yet registered.
#ifndef PNMHOST_INTERRUPT_CLEANUP_H
#define PNMHOST_INTERRUPT_CLEANUP_H

#include <string>

namespace pnmhost {

// Registers the file that an interruption removes, in place of any before; the handlers are put
// in place at the first call.
void removeOnInterrupt(const std::string &name);
// No file is removed on interruption any more.
void keepOnInterrupt();

// While one lives, interruptions of the thread that made it wait until it goes.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;
    ~InterruptsHeld();

private:
    unsigned char saved_[128];  // the platform's saved mask
};

}  // namespace pnmhost

#endif
