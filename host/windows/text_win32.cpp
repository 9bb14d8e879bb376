#include "host/windows/text.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

namespace windows {
namespace {

// Longer than any message the system has; a longer one is not worded.
constexpr DWORD kMessageUnits = 512;
// A UTF-16 unit takes at most three bytes of UTF-8 (a pair of them four).
constexpr std::size_t kMessageBytes = 3 * kMessageUnits + 1;

}  // namespace

std::wstring utf16From(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int bytes = static_cast<int>(utf8.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(), units);
    return wide;
}

std::string utf8From(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
    return text;
}

void errorText(unsigned long code, char *text, std::size_t size) {
    if (size == 0) return;
    wchar_t words[kMessageUnits];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, words, kMessageUnits, nullptr);
    // The message ends in a full stop and CR LF; a one-line error has no room for either.
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n' ||
                          words[length - 1] == L'.' || words[length - 1] == L' ')) {
        --length;
    }
    // A size of 0 would ask WideCharToMultiByte for the size rather than convert.
    const int room = static_cast<int>(std::min<std::size_t>(size - 1, INT_MAX));
    const int bytes = length == 0 || room == 0
                          ? 0
                          : WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text,
                                                room, nullptr, nullptr);
    if (bytes > 0) {
        text[bytes] = '\0';
    } else {
        std::snprintf(text, size, "Windows error %lu", code);
    }
}

std::string errorText(unsigned long code) {
    char text[kMessageBytes];
    errorText(code, text, std::size(text));
    return text;
}

}  // namespace windows
