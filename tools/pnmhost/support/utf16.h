// Text between Windows' UTF-16 and the UTF-8 that the rest of pnmhost and the kernel speak.
#ifndef PNMHOST_UTF16_H
#define PNMHOST_UTF16_H

#include <string>

namespace pnmhost {

// Invalid sequences become U+FFFD; they can only come from outside and are only ever printed
// or fail to name a file.
std::string utf8From(const std::wstring &wide);
std::wstring utf16From(const std::string &utf8);

}  // namespace pnmhost

#endif
