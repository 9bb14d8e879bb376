/*
 * Asks Windows for the message of a code, trims its ending and converts it to UTF-8, falling back
 * to the number when no text remains.
 */
#include "tools/pnmhost/support/windows_error.h"

#include <windows.h>

#include "tools/pnmhost/support/utf16.h"

namespace pnmhost {

std::string windowsErrorText(unsigned long code) {
    wchar_t *words = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
    std::wstring text(words != nullptr ? words : L"", units);
    // FormatMessageW allocated this buffer; text already holds a copy.
    LocalFree(words);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                             text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? "Windows error " + std::to_string(code) : utf8From(text);
}

}  // namespace pnmhost
