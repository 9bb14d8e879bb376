// The reason for a Windows error code, in the system's own words.
#include <windows.h>

#include <cstdio>
#include <iterator>

#include "host/kernel/last_error.h"

namespace kernel::os {

void describeError(int code, char *text, unsigned size) {
    wchar_t words[512];
    const DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(code), 0, words,
                                       static_cast<DWORD>(std::size(words)), nullptr);
    DWORD length = units;
    // The message ends in a full stop and CR LF; a one-line error has no room for either.
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n' ||
                          words[length - 1] == L'.' || words[length - 1] == L' ')) {
        --length;
    }
    const int bytes = length == 0
                          ? 0
                          : WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text,
                                                static_cast<int>(size) - 1, nullptr, nullptr);
    if (bytes > 0) {
        text[bytes] = '\0';
    } else {
        std::snprintf(text, size, "Windows error %d", code);
    }
}

}  // namespace kernel::os
