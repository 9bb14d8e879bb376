#include "tools/pnmhost/depth_convert.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>

#include "host/kernel.h"

namespace pnmhost {
namespace {

struct Rgb {
    uint8_t red, green, blue;
};

using Colours = std::array<Rgb, 256>;

// Gray levels from here up are white in a bilevel image: half of white, 255, rounded up.
constexpr int kWhiteFrom = 128;

uint8_t lumaOf(Rgb colour) {
    return static_cast<uint8_t>((299 * colour.red + 587 * colour.green + 114 * colour.blue + 500) /
                                1000);
}

int64_t rowBytesOf(int32_t width, int32_t depth) {
    return ((int64_t{width} * depth + 31) >> 3) & ~int64_t{3};
}

bool bitAt(const uint8_t *row, int64_t x) { return (row[x / 8] >> (7 - x % 8) & 1) != 0; }

using Entries = std::array<KernelColor, 256>;

// The entries of a bilevel or gray image's palette; those past its colors stay black.
bool readEntries(const HostImage &image, Entries &entries, std::string &error) {
    entries = {};
    const int32_t count = std::clamp(image.bitmap.colors, 0, 256);
    if (image.bitmap.palette == 0 ||
        kernelReadPalette(image.bitmap.palette, 0, count, entries.data()) < 0) {
        error = "the bitmap's palette cannot be read";
        return false;
    }
    return true;
}

// The colour of each pixel value of a bilevel or gray image.
bool readColours(const HostImage &image, Colours &colours, std::string &error) {
    Entries entries;
    if (!readEntries(image, entries, error)) return false;
    std::transform(entries.begin(), entries.end(), colours.begin(),
                   [](const KernelColor &entry) { return Rgb{entry.red, entry.green, entry.blue}; });
    return true;
}

Rgb colourAt(const HostImage &image, const Colours &colours, const uint8_t *row, int64_t x) {
    switch (image.bitsPerPixel) {
    case 1: return colours[bitAt(row, x) ? 1 : 0];
    case 8: return colours[row[x]];
    default: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
}

void putColour(int32_t depth, uint8_t *row, int64_t x, Rgb colour) {
    switch (depth) {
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

// A gray result needs a palette that the kernel can read: the source's own at the same depth,
// else every gray level. Bilevel and colour bitmaps are saved without one.
bool givePalette(const HostImage &source, HostImage &target, std::string &error) {
    if (target.bitsPerPixel != 8) return true;
    Entries entries{};
    if (source.bitsPerPixel == 8) {
        if (!readEntries(source, entries, error)) return false;
        target.bitmap.colors = std::clamp(source.bitmap.colors, 0, 256);
    } else {
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto level = static_cast<uint8_t>(i);
            entries[i] = {level, level, level, 0};
        }
        target.bitmap.colors = 256;
    }
    target.bitmap.palette = kernelCreatePalette(entries.data(), target.bitmap.colors);
    if (target.bitmap.palette == 0) {
        error = "the kernel cannot make a palette";
        return false;
    }
    return true;
}

// Bits past the last pixel of a bilevel row are white, so that the module's inversion pads a P4
// row with 0 bits, as PBM writers do, whatever loading left in them.
void whitenFillBits(HostImage &image) {
    const int64_t rowBits = int64_t{image.rowBytes} * 8;
    for (int32_t y = 0; y < image.bitmap.height; ++y) {
        uint8_t *row = image.row(y);
        for (int64_t x = image.bitmap.width; x < rowBits; ++x) {
            row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
        }
    }
}

// Each pixel through its colour into the target's depth.
void convertPixels(const HostImage &source, const Colours &colours, HostImage &target) {
    for (int32_t y = 0; y < source.bitmap.height; ++y) {
        const uint8_t *in = source.row(y);
        uint8_t *out = target.row(y);
        for (int64_t x = 0; x < source.bitmap.width; ++x) {
            putColour(target.bitsPerPixel, out, x, colourAt(source, colours, in, x));
        }
    }
}

}  // namespace

bool convertDepth(HostImage &source, int32_t depth, HostImage &target, std::string &error) {
    const FltBitmap &from = source.bitmap;
    const int64_t rowBytes = rowBytesOf(from.width, depth);
    // The module sizes a save with signed 32-bit words.
    if (rowBytes * from.height > std::numeric_limits<int32_t>::max()) {
        error = "the image is too large at " + std::to_string(depth) + " bits per pixel";
        return false;
    }
    target.bitmap.width = from.width;
    target.bitmap.height = from.height;
    target.bitmap.orientation = from.orientation;
    target.bitsPerPixel = depth;
    target.rowBytes = static_cast<int32_t>(rowBytes);
    if (!givePalette(source, target, error)) return false;

    Colours colours{};
    const bool throughPalette = depth != source.bitsPerPixel && source.bitsPerPixel != 24;
    if (throughPalette && !readColours(source, colours, error)) return false;
    try {
        if (depth == source.bitsPerPixel) {
            target.pixels = std::move(source.pixels);
        } else {
            target.pixels.assign(static_cast<size_t>(rowBytes * from.height), 0);
            convertPixels(source, colours, target);
        }
    } catch (const std::bad_alloc &) {
        error = "no memory for the converted image";
        return false;
    }
    if (depth == 1) whitenFillBits(target);
    return true;
}

void storeBottomUp(HostImage &image) {
    if (image.bitmap.orientation == FLT_ORIENTATION_BOTTOM_UP) return;
    const auto rowBytes = static_cast<size_t>(image.rowBytes);
    for (int32_t top = 0, bottom = image.bitmap.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(image.row(top), image.row(top) + rowBytes, image.row(bottom));
    }
    image.bitmap.orientation = FLT_ORIENTATION_BOTTOM_UP;
}

}  // namespace pnmhost
