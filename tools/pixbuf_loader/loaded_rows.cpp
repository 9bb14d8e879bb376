#include "tools/pixbuf_loader/loaded_rows.h"

#include <cstddef>

namespace pixbuf_loader {
namespace {

void bilevelToRgb(const uint8_t *row, int32_t width, uint8_t *rgb) {
    for (int32_t x = 0; x < width; ++x) {
        // Bit 1 is palette entry 1, white.
        const bool white = (row[x / 8] >> (7 - x % 8) & 1) != 0;
        const uint8_t level = white ? 255 : 0;
        rgb[0] = rgb[1] = rgb[2] = level;
        rgb += 3;
    }
}

void grayToRgb(const uint8_t *row, int32_t width, const Levels &levels, uint8_t *rgb) {
    for (int32_t x = 0; x < width; ++x) {
        rgb[0] = rgb[1] = rgb[2] = levels[row[x]];
        rgb += 3;
    }
}

void colourToRgb(const uint8_t *row, int32_t width, const Levels &levels, uint8_t *rgb) {
    const int64_t samples = int64_t{width} * 3;
    for (int64_t i = 0; i < samples; ++i) rgb[i] = levels[row[i]];
}

}  // namespace

Levels levelsOf(int64_t maxval) {
    Levels levels{};
    for (int64_t v = 0; v < 256; ++v) {
        const int64_t scaled = maxval <= 0 || maxval >= 255 ? v : (v * 255 + maxval / 2) / maxval;
        levels[static_cast<size_t>(v)] = static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
    }
    return levels;
}

void rowToRgb(const uint8_t *row, int32_t bitsPerPixel, int32_t width, const Levels &levels,
              uint8_t *rgb) {
    if (bitsPerPixel == 1) {
        bilevelToRgb(row, width, rgb);
    } else if (bitsPerPixel == 8) {
        grayToRgb(row, width, levels, rgb);
    } else {
        colourToRgb(row, width, levels, rgb);
    }
}

}  // namespace pixbuf_loader
