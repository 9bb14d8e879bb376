#include "host/kernel/utf16_path.h"

#include <windows.h>

#include <cstring>
#include <limits>

namespace kernel::os {

std::wstring utf16Path(const char *utf8) {
    const std::size_t length = std::strlen(utf8);
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    const int bytes = static_cast<int>(length);
    // Invalid bytes fail the conversion rather than become U+FFFD and name another file.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, wide.data(), units);
    return wide;
}

}  // namespace kernel::os
