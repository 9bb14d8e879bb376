// Windows: a console control handler deletes the registered file and hands the event on, to the
// default handler that ends the process. Holding interruptions takes the lock the handler takes,
// as the handler runs on a thread of its own.
#include <windows.h>

#include <string>

#include "host/windows/text.h"
#include "tools/pnmhost/files/interrupt_cleanup.h"

namespace pnmhost {
namespace {

struct Registry {
    CRITICAL_SECTION lock;
    std::wstring name;  // empty: nothing to remove
    Registry() { InitializeCriticalSection(&lock); }
};

// Never destroyed: the handler may run while the program ends.
Registry &registry() {
    static auto *made = new Registry;
    return *made;
}

BOOL WINAPI removeAndPassOn(DWORD /*event*/) {
    Registry &held = registry();
    EnterCriticalSection(&held.lock);
    if (!held.name.empty()) DeleteFileW(held.name.c_str());
    LeaveCriticalSection(&held.lock);
    return FALSE;
}

}  // namespace

void removeOnInterrupt(const std::string &name) {
    static const bool installed = SetConsoleCtrlHandler(removeAndPassOn, TRUE) != 0;
    (void)installed;
    std::wstring wide = windows::utf16From(name);
    Registry &held = registry();
    EnterCriticalSection(&held.lock);
    held.name.swap(wide);
    LeaveCriticalSection(&held.lock);
}

void keepOnInterrupt() {
    Registry &held = registry();
    EnterCriticalSection(&held.lock);
    held.name.clear();
    LeaveCriticalSection(&held.lock);
}

InterruptsHeld::InterruptsHeld() : saved_{} { EnterCriticalSection(&registry().lock); }

InterruptsHeld::~InterruptsHeld() { LeaveCriticalSection(&registry().lock); }

}  // namespace pnmhost
