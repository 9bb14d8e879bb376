// The reason for an errno value, as strerror words it.
#include <cstring>

#include "host/kernel/last_error.h"

namespace kernel::os {

void describeError(int code, char *text, unsigned size) {
    // The GNU strerror_r may return its own static text rather than fill the buffer.
    const char *words = ::strerror_r(code, text, size);
    if (words != text) {
        std::strncpy(text, words, size - 1);
        text[size - 1] = '\0';
    }
}

}  // namespace kernel::os
