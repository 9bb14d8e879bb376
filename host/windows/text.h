// Text on Windows, for the stand-in kernel and pnmhost alike: between Windows' UTF-16 and the
// UTF-8 the rest of the tree speaks, and Windows' words for its error codes.
#ifndef PNMFILTER_HOST_WINDOWS_TEXT_H
#define PNMFILTER_HOST_WINDOWS_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace windows {

// Empty when utf8 is empty or not valid UTF-8: a bad byte must fail a name, not become U+FFFD
// and name another file.
std::wstring utf16From(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8From(std::wstring_view wide);

// UTF-8, one line, without the closing full stop; "Windows error N" where the system has no
// words. Into text, always terminated when size is not 0; it takes no memory, so that it can word
// a failed allocation too.
void errorText(unsigned long code, char *text, std::size_t size);
// The same as a string.
std::string errorText(unsigned long code);

}  // namespace windows

#endif
