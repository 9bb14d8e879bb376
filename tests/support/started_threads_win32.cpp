// GoogleTest on Windows gives a thread its own watcher thread the first time the thread uses a
// SCOPED_TRACE. A short test can end while that watcher is still starting, and Wine, ending the
// process, kills it in a way that races the process's own exit: on a busy machine the process then
// dies of SIGSEGV after its test passed. So a test program does not exit before each of its
// threads has started, which the loader tells every module through its TLS callbacks.
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <atomic>

namespace {

std::atomic<long> runningThreads{1};  // the main thread, which no callback announces

void NTAPI countThreads(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) runningThreads.fetch_add(1);
    if (reason == DLL_THREAD_DETACH) runningThreads.fetch_sub(1);
}

long threadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

struct WaitForStartingThreads {
    ~WaitForStartingThreads() {
        while (threadsOfThisProcess() > runningThreads.load()) Sleep(1);
    }
} waitAtExit;

}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK pnmfilterCountThreads = countThreads;
