// A pixbuf's row in the depth a save writes: 24-bit red, green, blue as they are; 8-bit gray and
// 1-bit black and white by luma. Alpha is dropped: PNM has none, and netpbm's pngtopnm drops it
// too unless it is asked to mix it.
#ifndef PIXBUF_LOADER_SAVED_ROWS_H
#define PIXBUF_LOADER_SAVED_ROWS_H

#include <cstdint>

namespace pixbuf_loader {

// Converts width pixels of channels (3, or 4 with alpha) bytes from pixels into row, which holds
// FLT_ROW_BYTES(width, bitsPerPixel) bytes.
void rgbToRow(const uint8_t *pixels, int channels, int32_t width, int32_t bitsPerPixel,
              uint8_t *row);

}  // namespace pixbuf_loader

#endif
