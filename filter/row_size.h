// Row and image sizes in memory, shared by the entry points and the codec.
#ifndef PNMFILTER_FILTER_ROW_SIZE_H
#define PNMFILTER_FILTER_ROW_SIZE_H

#include <cstdint>
#include <limits>

#include "filter/codec_state.h"

namespace flt {

// Rows and sizes must fit the host's signed 32-bit words.
constexpr int64_t kMaxHostWord = std::numeric_limits<int32_t>::max();

// The bytes of one row in memory, padded to 32 bits, computed wide so that a caller can check it.
constexpr int64_t memLineSizeWide(int64_t width, int64_t bitsPerPixel) {
    return ((width * bitsPerPixel + 31) >> 3) & ~int64_t{3};
}

// The same, for sizes that are known to fit.
constexpr int32_t memLineSize(int32_t width, int32_t bitsPerPixel) {
    return static_cast<int32_t>(memLineSizeWide(width, bitsPerPixel));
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
constexpr bool sizesFitHostWords(int64_t fileLineSize, int64_t width, int64_t bitsPerPixel,
                                 int64_t height) {
    const int64_t memLine = memLineSizeWide(width, bitsPerPixel);
    return fileLineSize <= kMaxHostWord && memLine <= kMaxHostWord &&
           memLine * height <= kMaxHostWord;
}

}  // namespace flt

#endif
