// Each thread keeps its own reason, as errno is each thread's own.
#include "host/kernel/last_error.h"

#include "host/kernel.h"

namespace {

thread_local int lastCode = 0;
// Long enough for any system's message; the text lives until the thread's next call here.
thread_local char lastText[512];
thread_local bool writeLost = false;
thread_local int writeLostCode = 0;

}  // namespace

namespace kernel {

void keepLastError(int code) { lastCode = code; }

int lastError() { return lastCode; }

void keepDeferredWriteError(int code) {
    writeLost = true;
    writeLostCode = code;
}

}  // namespace kernel

extern "C" const char *kernelLastErrorText(void) {
    if (lastCode == 0) return "";
    kernel::os::describeError(lastCode, lastText, sizeof lastText);
    return lastText;
}

extern "C" void kernelClearLastError(void) { lastCode = 0; }

extern "C" int32_t kernelTakeDeferredWriteError(void) {
    if (!writeLost) return 0;
    writeLost = false;
    if (writeLostCode != 0) lastCode = writeLostCode;
    return 1;
}
