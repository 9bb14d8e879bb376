// Row and image sizes in memory, shared by the entry points and the codec.
#ifndef PNMFILTER_FILTER_ROW_SIZE_H
#define PNMFILTER_FILTER_ROW_SIZE_H

#include <cstdint>
#include <limits>

#include "filter/codec_state.h"
#include "filter/filter.h"

namespace flt {

// Rows and sizes must fit the host's signed 32-bit words.
constexpr int64_t kMaxHostWord = std::numeric_limits<int32_t>::max();

// The bytes of one row in memory, for sizes that are known to fit; FLT_ROW_BYTES_WIDE gives the
// true size to check.
constexpr int32_t memLineSize(int32_t width, int32_t bitsPerPixel) {
    return FLT_ROW_BYTES(width, bitsPerPixel);
}

// The bytes at the start of a row in memory that hold its pixels; the rest is fill.
constexpr int32_t pixelBytes(int32_t width, int32_t bitsPerPixel) {
    return static_cast<int32_t>((int64_t{width} * bitsPerPixel + 7) / 8);
}

// The state's row and image sizes in memory, once the header reader or save setup has bounded
// them to the host's words.
inline void setMemorySizes(FltCodecState &state) {
    state.memLineSize = memLineSize(state.width, state.bitsPerPixel);
    state.imageSize = state.memLineSize * state.height;
}

// The line buffer, a row in memory and the whole image, computed wide, must each fit the host's
// signed 32-bit words: loading and saving are sized from them.
constexpr bool sizesFitHostWords(int64_t fileLineSize, int32_t width, int32_t bitsPerPixel,
                                 int32_t height) {
    const int64_t memLine = FLT_ROW_BYTES_WIDE(width, bitsPerPixel);
    return fileLineSize <= kMaxHostWord && memLine <= kMaxHostWord &&
           memLine * height <= kMaxHostWord;
}

}  // namespace flt

#endif
