// Windows: WaitOnAddress, which compares the word and sleeps in one step.
#include "tools/pnmhost/streaming/signal_wait.h"

#include <windows.h>

#include <synchapi.h>

namespace pnmhost {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the signal is a plain word");

void waitWhile(std::atomic<uint32_t> &signal, uint32_t seen) {
    // A wake-up that finds the word unchanged was not for this wait.
    while (signal.load() == seen) {
        WaitOnAddress(&signal, &seen, sizeof seen, INFINITE);
    }
}

void wakeAll(std::atomic<uint32_t> &signal) { WakeByAddressAll(&signal); }

}  // namespace pnmhost
