// The rows a load delivers, in the module's layout, as the RGB bytes a viewer shows: bilevel
// black and white, gray and colour samples of a maxval below 255 scaled to 0..255 as netpbm's
// pamdepth 255 scales them.
#ifndef PIXBUF_LOADER_LOADED_ROWS_H
#define PIXBUF_LOADER_LOADED_ROWS_H

#include <array>
#include <cstdint>

namespace pixbuf_loader {

// Sample v of a file of maxval below 255, in 0..255: (v * 255 + maxval / 2) / maxval. Samples
// of larger maxvals come scaled by the module and stay.
using Levels = std::array<uint8_t, 256>;
Levels levelsOf(int64_t maxval);

// Writes width RGB pixels of one row of bitsPerPixel 1, 8 (gray levels, each through the
// palette's levels) or 24 (through levels) into rgb.
void rowToRgb(const uint8_t *row, int32_t bitsPerPixel, int32_t width, const Levels &levels,
              uint8_t *rgb);

}  // namespace pixbuf_loader

#endif
