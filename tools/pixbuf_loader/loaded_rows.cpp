#include "tools/pixbuf_loader/loaded_rows.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace pixbuf_loader {
namespace {

// Eight pixels of a bilevel byte as RGB: bit 1 is palette entry 1, white.
using EightPixels = std::array<uint8_t, 24>;

constexpr std::array<EightPixels, 256> eightPixelTable() {
    std::array<EightPixels, 256> table{};
    for (size_t byte = 0; byte < 256; ++byte) {
        for (size_t bit = 0; bit < 8; ++bit) {
            const uint8_t level = (byte >> (7 - bit) & 1) != 0 ? 255 : 0;
            table[byte][bit * 3] = table[byte][bit * 3 + 1] = table[byte][bit * 3 + 2] = level;
        }
    }
    return table;
}

constexpr std::array<EightPixels, 256> kEightPixels = eightPixelTable();

void bilevelToRgb(const uint8_t *row, int32_t width, uint8_t *rgb) {
    const int32_t wholeBytes = width / 8;
    for (int32_t i = 0; i < wholeBytes; ++i) {
        std::memcpy(rgb, kEightPixels[row[i]].data(), sizeof(EightPixels));
        rgb += sizeof(EightPixels);
    }
    if (width % 8 != 0) {
        std::memcpy(rgb, kEightPixels[row[wholeBytes]].data(), static_cast<size_t>(width % 8) * 3);
    }
}

// Four pixels at a time as two words, where the machine's words are little-endian: a store per
// pixel, which the next pixel's store overlaps, holds up the writes.
void grayToRgb(const uint8_t *row, int32_t width, const Levels &levels, uint8_t *rgb) {
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= width; x += 4) {
            const uint32_t a = levels[row[x]];
            const uint32_t b = levels[row[x + 1]];
            const uint32_t c = levels[row[x + 2]];
            const uint32_t d = levels[row[x + 3]];
            // Built in registers: words put together in memory would be read back in a stall.
            const uint64_t first =
                (a * 0x010101u | b << 24) | uint64_t{b * 0x0101u | c * 0x01010000u} << 32;
            const uint32_t last = c | d * 0x01010100u;
            std::memcpy(rgb, &first, sizeof(first));
            std::memcpy(rgb + sizeof(first), &last, sizeof(last));
            rgb += sizeof(first) + sizeof(last);
        }
    }
    for (; x < width; ++x) {
        rgb[0] = rgb[1] = rgb[2] = levels[row[x]];
        rgb += 3;
    }
}

void colourToRgb(const uint8_t *row, int32_t width, const Levels &levels, uint8_t *rgb) {
    const auto samples = static_cast<size_t>(width) * 3;
    static const Levels kUnscaled = levelsOf(255);
    if (levels == kUnscaled) {
        std::memcpy(rgb, row, samples);
        return;
    }
    for (size_t i = 0; i < samples; ++i) rgb[i] = levels[row[i]];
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
