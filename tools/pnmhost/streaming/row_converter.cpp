/*
 * Converts bitmap rows between depths of 1, 8 and 24 bits for a save, and makes the palette that
 * goes with 8-bit rows. setUp() must succeed before convert(), since it fixes the row sizes and
 * loads the colours that source indices stand for. Each pixel then passes through a full colour on
 * its way to the target depth.
 */
#include "tools/pnmhost/streaming/row_converter.h"

#include <algorithm>
#include <cstring>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tools/pnmhost/streaming/gray_levels.h"

namespace pnmhost {
namespace {

uint8_t lumaOf(Rgb colour) { return pnmhost::lumaOf(colour.red, colour.green, colour.blue); }

// The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
bool bitAt(const uint8_t *row, int64_t x) { return (row[x / 8] >> (7 - x % 8) & 1) != 0; }

using Entries = std::array<KernelColor, 256>;

// The entries of a bilevel or gray bitmap's palette; those past its colors stay black.
bool readEntries(const RowSource &source, Entries &entries, std::string &error) {
    entries = {};
    // Keeps the read within the 256 entries whatever count the source claims.
    const int32_t count = std::clamp(source.colors, 0, 256);
    if (source.palette == 0 || kernelReadPalette(source.palette, 0, count, entries.data()) < 0) {
        error = "the bitmap's palette cannot be read";
        return false;
    }
    return true;
}

}  // namespace

bool RowConverter::setUp(const RowSource &source, int32_t toBitsPerPixel, std::string &error) {
    width_ = source.width;
    fromBits_ = source.bitsPerPixel;
    toBits_ = toBitsPerPixel;
    inBytes_ = FLT_ROW_BYTES_WIDE(source.width, fromBits_);
    outBytes_ = FLT_ROW_BYTES_WIDE(source.width, toBits_);
    // Rows of equal depth are copied and 24-bit pixels carry their own colour, so neither needs
    // the palette.
    if (fromBits_ == toBits_ || fromBits_ == 24) return true;
    Entries entries;
    if (!readEntries(source, entries, error)) return false;
    std::transform(entries.begin(), entries.end(), colours_.begin(), [](const KernelColor &entry) {
        return Rgb{entry.red, entry.green, entry.blue};
    });
    return true;
}

Rgb RowConverter::colourAt(const uint8_t *row, int64_t x) const {
    switch (fromBits_) {
    case 1: return colours_[bitAt(row, x) ? 1 : 0];
    case 8: return colours_[row[x]];
    default: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
}

// For one bit it only ever sets bits, so the row must be cleared beforehand. Pure red has luma 76
// and stays 0; pure green has 150 and becomes 1.
void RowConverter::putColour(uint8_t *row, int64_t x, Rgb colour) const {
    switch (toBits_) {
    case 1:
        // Palette index 1 is white.
        if (lumaOf(colour) >= kWhiteFrom) row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
        break;
    case 8: row[x] = lumaOf(colour); break;
    default:
        row[3 * x] = colour.red;
        row[3 * x + 1] = colour.green;
        row[3 * x + 2] = colour.blue;
        break;
    }
}

// Sets the padding after the last pixel: for a width of 10 in a four-byte row, bits 10 to 31.
void RowConverter::whitenFillBits(uint8_t *row) const {
    for (int64_t x = width_; x < outBytes_ * 8; ++x) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
    }
}

void RowConverter::convert(const uint8_t *in, uint8_t *out) const {
    if (fromBits_ == toBits_) {
        std::memcpy(out, in, static_cast<size_t>(inBytes_));
    } else {
        // Bilevel pixels are set bit by bit into a cleared row; other depths write every byte.
        std::memset(out, 0, static_cast<size_t>(outBytes_));
        for (int64_t x = 0; x < width_; ++x) putColour(out, x, colourAt(in, x));
    }
    // Applies to copied rows too, so their padding may differ from the source's.
    if (toBits_ == 1) whitenFillBits(out);
}

bool paletteForSave(const RowSource &source, int32_t toBitsPerPixel, FltPaletteHandle &palette,
                    int32_t &colors, std::string &error) {
    palette = 0;
    colors = 0;
    if (toBitsPerPixel != 8) return true;
    Entries entries{};
    // Gray rows from an 8-bit source are copied with their indices unchanged, so they need the
    // source's own entries. From other depths putColour() writes the luma as the index, which
    // calls for a ramp where entry i is gray level i.
    if (source.bitsPerPixel == 8) {
        if (!readEntries(source, entries, error)) return false;
        colors = std::clamp(source.colors, 0, 256);
    } else {
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto level = static_cast<uint8_t>(i);
            entries[i] = {level, level, level, 0};
        }
        colors = 256;
    }
    palette = kernelCreatePalette(entries.data(), colors);
    if (palette == 0) {
        error = "the kernel cannot make a palette";
        return false;
    }
    return true;
}

}  // namespace pnmhost
