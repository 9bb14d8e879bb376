// POSIX: the handler unlinks the registered name, puts the signal's default action back and
// raises it again, so the exit status is the signal's. Signals ignored from the start (nohup, a
// background job) stay ignored.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/pnmhost/files/interrupt_cleanup.h"

namespace pnmhost {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<const char *> registered{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free, "read from a signal handler");

// Every name once registered stays readable until the program ends: a handler on another thread
// may be reading the one just replaced.
std::vector<std::unique_ptr<char[]>> &namesKept() {
    static auto *kept = new std::vector<std::unique_ptr<char[]>>;
    return *kept;
}

void removeAndEnd(int signal) {
    const int saved = errno;
    if (const char *name = registered.load()) ::unlink(name);
    // SA_RESETHAND has put the default action back; the signal, held while this runs, ends the
    // program once the handler returns.
    ::raise(signal);
    errno = saved;
}

void installHandlers() {
    for (const int signal : kInterrupts) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterrupts) sigaddset(&set, signal);
    return set;
}

}  // namespace

void removeOnInterrupt(const std::string &name) {
    static const bool installed = (installHandlers(), true);
    (void)installed;
    auto copy = std::make_unique<char[]>(name.size() + 1);
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    registered.store(copy.get());
    namesKept().push_back(std::move(copy));
}

void keepOnInterrupt() { registered.store(nullptr); }

InterruptsHeld::InterruptsHeld() {
    static_assert(sizeof(sigset_t) <= sizeof saved_, "the saved mask fits");
    const sigset_t held = interruptSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    std::memcpy(saved_, &before, sizeof before);
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t before;
    std::memcpy(&before, saved_, sizeof before);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace pnmhost
