/*
 * Converts one row at a time, copying three bytes a pixel for 24 bits and otherwise going through
 * luma, to a gray byte or a single bit.
 */
#include "tools/pixbuf_loader/saved_rows.h"

#include <cstring>

#include "filter/filter.h"
#include "tools/pnmhost/streaming/gray_levels.h"

namespace pixbuf_loader {
namespace {

using pnmhost::kWhiteFrom;

uint8_t lumaOf(const uint8_t *pixel) { return pnmhost::lumaOf(pixel[0], pixel[1], pixel[2]); }

}  // namespace

void rgbToRow(const uint8_t *pixels, int channels, int32_t width, int32_t bitsPerPixel,
              uint8_t *row) {
    // The 1-bit branch only sets bits, so black pixels and any padding rely on this zeroing.
    std::memset(row, 0, static_cast<size_t>(FLT_ROW_BYTES(width, bitsPerPixel)));
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *pixel = pixels + static_cast<size_t>(x) * static_cast<size_t>(channels);
        if (bitsPerPixel == 24) {
            std::memcpy(row + static_cast<size_t>(x) * 3, pixel, 3);
        } else if (bitsPerPixel == 8) {
            row[x] = lumaOf(pixel);
        } else if (lumaOf(pixel) >= kWhiteFrom) {
            // Bit 1 is palette entry 1, white.
            row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
        }
    }
}

}  // namespace pixbuf_loader
