// A bitmap that pnmhost keeps in memory: the host's FltBitmap record and the rows behind it.
#ifndef PNMHOST_HOST_IMAGE_H
#define PNMHOST_HOST_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "tools/pnmhost/module.h"

namespace pnmhost {

struct HostImage {
    FltBitmap bitmap{};           // width, height, colors, palette, orientation, colorOrder
    int32_t bitsPerPixel = 0;     // 1, 8 or 24
    int32_t rowBytes = 0;         // bytes of one row in memory, padded to 32 bits
    std::vector<uint8_t> pixels;  // height rows of rowBytes, in the bitmap's row order

    HostImage() = default;
    HostImage(const HostImage &) = delete;
    HostImage &operator=(const HostImage &) = delete;
    ~HostImage(); // releases the palette

    uint8_t *row(int32_t bitmapRow);
    const uint8_t *row(int32_t bitmapRow) const;
};

// Loads a file through fltLoad into image; returns the module's status.
int32_t loadImage(const Module &module, const std::string &file, HostImage &image);

}  // namespace pnmhost

#endif
