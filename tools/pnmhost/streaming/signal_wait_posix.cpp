// POSIX: the standard library's atomic waits, a futex on Linux.
#include "tools/pnmhost/streaming/signal_wait.h"

namespace pnmhost {

void waitWhile(std::atomic<uint32_t> &signal, uint32_t seen) { signal.wait(seen); }

void wakeAll(std::atomic<uint32_t> &signal) { signal.notify_all(); }

}  // namespace pnmhost
