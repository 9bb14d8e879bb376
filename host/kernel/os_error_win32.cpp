// The reason for a Windows error code, in the system's own words.
#include <windows.h>

#include "host/kernel/last_error.h"
#include "host/windows/text.h"

namespace kernel::os {

void describeError(int code, char *text, unsigned size) {
    windows::errorText(static_cast<DWORD>(code), text, size);
}

}  // namespace kernel::os
