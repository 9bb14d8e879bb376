/*
 * Converts in two passes over the same input: the first call, given no buffer, returns the length
 * needed, and the second fills a string of that size.
 */
#include "tools/pnmhost/support/utf16.h"

#include <windows.h>

#include <climits>

namespace pnmhost {

std::string utf8From(const std::wstring &wide) {
    // The API takes int lengths and rejects zero, so empty and oversized input both give an empty
    // string.
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    // With an explicit input length, no terminator is counted.
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
    return text;
}

std::wstring utf16From(const std::string &utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int bytes = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, wide.data(), units);
    return wide;
}

}  // namespace pnmhost
