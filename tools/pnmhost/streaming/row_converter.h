// How a host brings the rows of a loaded bitmap to the depth of the file it saves, one row at a
// time: palette expansion, integer luma, and a threshold at half of white.
#ifndef PNMHOST_ROW_CONVERTER_H
#define PNMHOST_ROW_CONVERTER_H

#include <array>
#include <cstdint>
#include <string>

#include "filter/filter.h"

namespace pnmhost {

// A loaded bitmap as the converter reads it.
struct RowSource {
    int32_t width = 0;
    int32_t bitsPerPixel = 0;      // 1, 8 or 24
    FltPaletteHandle palette = 0;  // a bilevel or gray bitmap's colours
    int32_t colors = 0;            // entries of that palette
};

struct Rgb {
    uint8_t red, green, blue;
};

class RowConverter {
public:
    // False, with the reason, when a bilevel or gray source's palette cannot be read.
    bool setUp(const RowSource &source, int32_t toBitsPerPixel, std::string &error);

    // One row of the source, in memory layout, into one row of the target depth; the target
    // row's fill bits are white in a bilevel row, so that the module pads a P4 row with 0 bits, as
    // PBM writers do.
    void convert(const uint8_t *in, uint8_t *out) const;

private:
    Rgb colourAt(const uint8_t *row, int64_t x) const;
    void putColour(uint8_t *row, int64_t x, Rgb colour) const;
    void whitenFillBits(uint8_t *row) const;

    int32_t width_ = 0;
    int32_t fromBits_ = 0, toBits_ = 0;
    int64_t inBytes_ = 0, outBytes_ = 0;
    // The colour of each pixel value of a bilevel or gray source.
    std::array<Rgb, 256> colours_{};
};

// The palette a saved bitmap of depth toBitsPerPixel needs: for gray, a copy of a gray source's
// own, else every gray level; none (0) for bilevel and colour. colors gets its entries. False,
// with the reason, when the kernel cannot read or make one.
bool paletteForSave(const RowSource &source, int32_t toBitsPerPixel, FltPaletteHandle &palette,
                    int32_t &colors, std::string &error);

}  // namespace pnmhost

#endif
