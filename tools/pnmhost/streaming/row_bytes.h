// The bytes of one bitmap row in memory, as the module delivers and takes rows.
#ifndef PNMHOST_ROW_BYTES_H
#define PNMHOST_ROW_BYTES_H

#include <cstdint>

namespace pnmhost {

// Padded to 32 bits; computed wide, so that callers check the true value against their words.
constexpr int64_t rowBytesFor(int32_t width, int32_t bitsPerPixel) {
    return ((int64_t{width} * bitsPerPixel + 31) >> 3) & ~int64_t{3};
}

}  // namespace pnmhost

#endif
