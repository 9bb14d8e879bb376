/*
 * Resolves a long path with two GetFullPathNameW calls, one for the size and one for the text, and
 * hands back the path unchanged if either fails.
 */
#include "host/windows/long_path.h"

#include <windows.h>

namespace windows {

std::wstring extendedLengthPath(std::wstring path) {
    if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
        return path;
    }
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    // \\server\share becomes \\?\UNC\server\share, its two leading backslashes dropped.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace windows
