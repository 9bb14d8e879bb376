// A bitmap that pnmhost keeps in memory: the host's FltBitmap record and the rows behind it.
#ifndef PNMHOST_HOST_IMAGE_H
#define PNMHOST_HOST_IMAGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "tools/pnmhost/held_input.h"
#include "tools/pnmhost/module.h"
#include "tools/pnmhost/pixel_allocator.h"

namespace pnmhost {

struct HostImage {
    FltBitmap bitmap{};        // width, height, colors, palette, orientation, colorOrder
    int32_t bitsPerPixel = 0;  // 1, 8 or 24
    int32_t rowBytes = 0;      // bytes of one row in memory, padded to 32 bits
    // height rows of rowBytes, in the bitmap's row order
    std::vector<uint8_t, PixelAllocator<uint8_t>> pixels;

    HostImage() = default;
    HostImage(const HostImage &) = delete;
    HostImage &operator=(const HostImage &) = delete;
    ~HostImage();  // releases the palette

    uint8_t *row(int32_t bitmapRow);
    const uint8_t *row(int32_t bitmapRow) const;
    // The bitmap row that holds image row imageRow (counted from the top, as in the file).
    int32_t bitmapRowOf(int32_t imageRow) const;
};

// Releases the palette a bitmap holds when it goes: the host owns what a load gave the bitmap
// and what it made itself.
struct PaletteRelease {
    const FltPaletteHandle &palette;
    explicit PaletteRelease(const FltPaletteHandle &held) : palette(held) {}
    PaletteRelease(const PaletteRelease &) = delete;
    PaletteRelease &operator=(const PaletteRelease &) = delete;
    ~PaletteRelease();
};

// The entries of a palette as a bitmap's colors counts them; 0 for none.
int32_t paletteColors(FltPaletteHandle palette);

// Loads a file through fltLoad into image; returns the module's status.
int32_t loadImage(const Module &module, const HeldInput &input, HostImage &image);

// What fltInfo says of a file, which the host opens and closes around the call.
int32_t describeImage(const Module &module, const std::string &file, FltFileInfo &info);

// Takes one decoded strip: rowCount rows of the bitmap's row size, image rows from firstRow on.
// Anything but FLT_SUCCESS ends the load with that value.
using StripSink = std::function<int32_t(const uint8_t *strip, int32_t firstRow, int32_t rowCount)>;

// Runs fltLoad on the held input and hands every strip to sink, holding no image; bitmap gets
// the palette, the row order and the colour order. A file written over since it was held fails
// the load with FLT_ERR_FILE_FORMAT: before the first strip, whose rows would not have the size
// that the describe gave, and at the end, for rows read while it changed.
int32_t loadStrips(const Module &module, const HeldInput &input, FltBitmap &bitmap,
                   const StripSink &sink);

}  // namespace pnmhost

#endif
