// Waiting on a 32-bit signal word until it moves, and waking its waiters: the system's own
// address waits. (mingw-w64's std::atomic wait can miss a notification and sleep for good.)
#ifndef PNMHOST_SIGNAL_WAIT_H
#define PNMHOST_SIGNAL_WAIT_H

#include <atomic>
#include <cstdint>

namespace pnmhost {

// Returns once signal no longer holds seen (at once when it already does not).
void waitWhile(std::atomic<uint32_t> &signal, uint32_t seen);
void wakeAll(std::atomic<uint32_t> &signal);

}  // namespace pnmhost

#endif
