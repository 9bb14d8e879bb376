// The module's two reading calls as pnmhost makes them: a describe, and a load whose strips go
// to the caller as they come.
#ifndef PNMHOST_DESCRIBE_AND_LOAD_H
#define PNMHOST_DESCRIBE_AND_LOAD_H

#include <cstdint>
#include <functional>
#include <string>

#include "filter/filter.h"
#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/module/module.h"

namespace pnmhost {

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

// What fltInfo says of a file, which the host opens and closes around the call.
int32_t describeImage(const Module &module, const std::string &file, FltFileInfo &info);

// Takes one decoded strip: rowCount rows of the bitmap's row size, image rows from firstRow on.
// Anything but FLT_SUCCESS ends the load with that value.
using StripSink = std::function<int32_t(const uint8_t *strip, int32_t firstRow, int32_t rowCount)>;

// What a load came to. A file that is not the one described fails with FLT_ERR_FILE_FORMAT and
// changed set, which a message says in words after the status.
struct Loaded {
    int32_t status = FLT_SUCCESS;
    bool changed = false;
};

// Runs fltLoad on the held input and hands every strip to sink, holding no image; bitmap gets
// the palette, the row order and the colour order. The strips must bring the rows of the image
// described, each the next ones, all of them, and each in a block of the kernel's that holds
// exactly those rows of the described size: any other strip means that the file is not the one
// described, and fails the load before it reaches sink. So does a file written over since it was
// held, as its size and times tell: before the first strip, and at the end.
Loaded loadStrips(const Module &module, const HeldInput &input, const FltFileInfo &described,
                  FltBitmap &bitmap, const StripSink &sink);

}  // namespace pnmhost

#endif
