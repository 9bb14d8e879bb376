/*
 * Loads an image in two passes over one held input: a describe gives the size and depth from which
 * the pixel buffer is allocated, then a load delivers decoded strips that are copied into it. Each
 * strip goes from the module to handStrip, which finds the caller's sink through the request's
 * hostContext, and on to the lambda in loadImage. Because the buffer is sized before the load, the
 * input is checked for changes at the first strip and again after a successful load.
 */
#include "tools/pnmhost/host_image.h"

#include <cstring>
#include <new>

#include "host/kernel.h"
#include "tools/pnmhost/row_bytes.h"

namespace pnmhost {
namespace {

// Holds references only and lives on the stack of loadStrips, so it is valid just while
// module.load runs.
struct Loading {
    const HeldInput &input;
    const StripSink &sink;
};

int32_t handStrip(uintptr_t hostContext, FltBitmap * /*bitmap*/, uint8_t *strip, int32_t flags,
                  int32_t firstRow, int32_t rowCount, uintptr_t /*userData*/) {
    const auto &loading = *reinterpret_cast<const Loading *>(hostContext);
    // The module has read the header by now, and sized the strip's rows by it.
    if ((flags & FLT_STRIP_FIRST) != 0 && !loading.input.unchanged()) return FLT_ERR_FILE_FORMAT;
    return loading.sink(strip, firstRow, rowCount);
}

}  // namespace

int32_t paletteColors(FltPaletteHandle palette) {
    if (palette == 0) return 0;
    const int32_t size = kernelPaletteSize(palette);
    return size < 0 ? 0 : size;
}

PaletteRelease::~PaletteRelease() {
    if (palette != 0) kernelReleasePalette(palette);
}

HostImage::~HostImage() {
    if (bitmap.palette != 0) kernelReleasePalette(bitmap.palette);
}

// Both factors are widened before the product: row 50000 of 60000 bytes starts at 3,000,000,000,
// which is past the range of int32_t.
uint8_t *HostImage::row(int32_t bitmapRow) {
    return pixels.data() + static_cast<size_t>(bitmapRow) * static_cast<size_t>(rowBytes);
}

const uint8_t *HostImage::row(int32_t bitmapRow) const {
    return pixels.data() + static_cast<size_t>(bitmapRow) * static_cast<size_t>(rowBytes);
}

// In a bottom-up bitmap of height 4, image row 0 is bitmap row 3 and image row 3 is bitmap row 0.
// The same sum converts either way.
int32_t HostImage::bitmapRowOf(int32_t imageRow) const {
    if (bitmap.orientation == FLT_ORIENTATION_BOTTOM_UP) return bitmap.height - 1 - imageRow;
    return imageRow;
}

int32_t describeImage(const Module &module, const std::string &file, FltFileInfo &info) {
    const int32_t handle =
        kernelOpenFile(file.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (handle < 0) return FLT_ERR_FILE_OPEN;
    FltInfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = &info;
    request.pageNumber = 1;
    const int32_t status = module.info(&request);
    kernelCloseFile(handle);
    return status;
}

int32_t loadStrips(const Module &module, const HeldInput &input, FltBitmap &bitmap,
                   const StripSink &sink) {
    const Loading loading{input, sink};
    FltLoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.name().c_str();
    request.bitmap = &bitmap;
    request.rowCallback = handStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&loading);
    request.pageNumber = 1;
    const int32_t status = module.load(&request);
    // A failed load keeps the module's own status; only a success is turned into a format error by
    // a changed input.
    return status == FLT_SUCCESS && !input.unchanged() ? FLT_ERR_FILE_FORMAT : status;
}

int32_t loadImage(const Module &module, const HeldInput &input, HostImage &image) {
    FltFileInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t described = describeImage(module, input.name(), info);
    if (described != FLT_SUCCESS) return described;

    image.bitmap.width = info.width;
    image.bitmap.height = info.height;
    image.bitsPerPixel = info.bitsPerPixel;
    // The module has checked that a row's bytes fit a signed 32-bit word.
    image.rowBytes = static_cast<int32_t>(rowBytesFor(info.width, info.bitsPerPixel));
    try {
        // The load writes every row; the module zeroes the fill bytes of each.
        image.pixels.resize(static_cast<size_t>(image.rowBytes) * static_cast<size_t>(info.height));
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    }

    const StripSink copyRows = [&image](const uint8_t *strip, int32_t firstRow, int32_t rowCount) {
        // Rows that the description did not announce: the file changed between the two calls.
        if (firstRow < 0 || rowCount < 0 || int64_t{firstRow} + rowCount > image.bitmap.height) {
            return FLT_ERR_FILE_FORMAT;
        }
        // A zero-width image has rows of no bytes and no pixel memory to copy them into.
        if (image.rowBytes == 0) return FLT_SUCCESS;
        for (int32_t r = 0; r < rowCount; ++r) {
            // Strip rows run down the image while bitmap rows may run up, so each row is copied on
            // its own. With height 20, bottom-up, firstRow 8 and r 2, strip row 2 goes to bitmap
            // row 9. The orientation is read while the load is still running, so the module has to
            // set it before the first strip.
            std::memcpy(image.row(image.bitmapRowOf(firstRow + r)),
                        strip + static_cast<size_t>(r) * static_cast<size_t>(image.rowBytes),
                        static_cast<size_t>(image.rowBytes));
        }
        return FLT_SUCCESS;
    };
    const int32_t status = loadStrips(module, input, image.bitmap, copyRows);
    // Done whatever the status, so that colors agrees with the palette, which the image's
    // destructor releases.
    image.bitmap.colors = paletteColors(image.bitmap.palette);
    return status;
}

}  // namespace pnmhost
