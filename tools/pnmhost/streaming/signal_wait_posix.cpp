// POSIX: on Linux the futex itself, which sleeps at once. The standard library's atomic wait first
// yields the processor a few times, which hands it to the other side: the loading thread starts on
// the saving thread's processor, and two threads that only ever yield to each other never sleep,
// so the scheduler never moves one of them to an idle processor and they take turns on one.
#include "tools/pnmhost/streaming/signal_wait.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pnmhost {

#ifdef __linux__
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the signal is a plain word");

void waitWhile(std::atomic<uint32_t> &signal, uint32_t seen) {
    // The futex compares the word and sleeps in one step; a wake-up that finds it unchanged was
    // not for this wait.
    while (signal.load() == seen) {
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&signal), FUTEX_WAIT_PRIVATE, seen, nullptr,
                nullptr, 0);
    }
}

void wakeAll(std::atomic<uint32_t> &signal) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&signal), FUTEX_WAKE_PRIVATE, INT32_MAX,
            nullptr, nullptr, 0);
}
#else
void waitWhile(std::atomic<uint32_t> &signal, uint32_t seen) { signal.wait(seen); }

void wakeAll(std::atomic<uint32_t> &signal) { signal.notify_all(); }
#endif

}  // namespace pnmhost
