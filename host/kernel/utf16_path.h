// A UTF-8 file name as Windows' wide calls take it.
#ifndef PNMFILTER_HOST_KERNEL_UTF16_PATH_H
#define PNMFILTER_HOST_KERNEL_UTF16_PATH_H

#include <string>

namespace kernel::os {

// Empty when the name is not valid UTF-8, or is empty itself.
std::wstring utf16Path(const char *utf8);

}  // namespace kernel::os

#endif
