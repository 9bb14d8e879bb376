#include "tools/pnmhost/streaming/disk_reservation.h"

#include <algorithm>

namespace pnmhost {
namespace {

// A row's bytes in a binary variant's file.
int64_t binaryRowBytes(int32_t format, int64_t width) {
    switch (format) {
    case FLT_FORMAT_PBM_BINARY: return (width + 7) / 8;
    case FLT_FORMAT_PGM_BINARY: return width;
    case FLT_FORMAT_PPM_BINARY: return 3 * width;
    default: return 0;
    }
}

// The fewest bytes a row of a file in format can take: a bit a pixel in P4, a byte a sample in
// the other binary variants, at least a digit a sample in the plain ones.
int64_t leastRowBytes(int32_t format, int64_t width) {
    switch (format) {
    case FLT_FORMAT_PBM_ASCII:
    case FLT_FORMAT_PGM_ASCII: return width;
    case FLT_FORMAT_PPM_ASCII: return 3 * width;
    default: return binaryRowBytes(format, width);
    }
}

}  // namespace

int64_t reservedRasterBytes(int32_t targetFormat, const FltFileInfo &input, int64_t inputBytes) {
    const int64_t rowBytes = binaryRowBytes(targetFormat, input.width);
    const int64_t leastRow = leastRowBytes(input.format, input.width);
    if (rowBytes <= 0 || leastRow <= 0 || inputBytes <= 0 || input.height <= 0) return 0;
    return std::min<int64_t>(input.height, inputBytes / leastRow) * rowBytes;
}

}  // namespace pnmhost
