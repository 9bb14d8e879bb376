#include "tools/pixbuf_loader/pixbuf_fill.h"

#include "host/kernel.h"
#include "tools/pixbuf_loader/loaded_rows.h"
#include "tools/pixbuf_loader/pixel_memory.h"
#include "tools/pixbuf_loader/status_error.h"

namespace pixbuf_loader {
namespace {

struct Fill {
    const DescribedFile &described;
    GdkPixbuf *pixbuf;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer userData;
    int32_t nextRow = 0;
    bool levelsReady = false;
    Levels levels{};
};

// Gray level i is palette entry i, of maxval + 1 entries: each scaled by that maxval. A maxval of
// 0, which the module takes, leaves one entry, black.
bool grayLevels(FltPaletteHandle palette, Levels &levels) {
    std::array<KernelColor, KERNEL_MAX_PALETTE_ENTRIES> entries{};
    const int32_t count = palette == 0 ? -1 : kernelPaletteSize(palette);
    if (count < 1 || count > KERNEL_MAX_PALETTE_ENTRIES ||
        kernelReadPalette(palette, 0, count, entries.data()) != count) {
        return false;
    }
    const Levels scale = levelsOf(count - 1);
    levels.fill(255);
    for (int32_t i = 0; i < count; ++i) {
        levels[static_cast<size_t>(i)] = scale[entries[static_cast<size_t>(i)].red];
    }
    return true;
}

// The palette the load gave the bitmap must be the one of the described depth.
bool prepareLevels(Fill &fill, const FltBitmap &bitmap) {
    switch (fill.described.info.bitsPerPixel) {
    case 1: return bitmap.palette != 0 && kernelPaletteSize(bitmap.palette) == 2;
    case 8: return grayLevels(bitmap.palette, fill.levels);
    case 24: fill.levels = levelsOf(fill.described.maxval); return bitmap.palette == 0;
    default: return false;
    }
}

bool stripFits(const Fill &fill, const uint8_t *strip, int32_t firstRow, int32_t rowCount) {
    const FltFileInfo &info = fill.described.info;
    if (firstRow != fill.nextRow || rowCount < 1 || int64_t{firstRow} + rowCount > info.height) {
        return false;
    }
    const int64_t rowBytes = FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel);
    return kernelBlockSize(strip) == rowBytes * rowCount;
}

int32_t FLT_CALL takeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip, int32_t,
                           int32_t firstRow, int32_t rowCount, uintptr_t) {
    Fill &fill = *reinterpret_cast<Fill *>(hostContext);
    if (!stripFits(fill, strip, firstRow, rowCount)) return kFileChanged;
    if (!fill.levelsReady) {
        if (!prepareLevels(fill, *bitmap)) return kFileChanged;
        fill.levelsReady = true;
    }
    const FltFileInfo &info = fill.described.info;
    const auto rowBytes = static_cast<size_t>(FLT_ROW_BYTES(info.width, info.bitsPerPixel));
    const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(fill.pixbuf));
    guchar *pixels = gdk_pixbuf_get_pixels(fill.pixbuf);
    for (int32_t r = 0; r < rowCount; ++r) {
        rowToRgb(strip + static_cast<size_t>(r) * rowBytes, info.bitsPerPixel, info.width,
                 fill.levels, pixels + static_cast<size_t>(firstRow + r) * stride);
    }
    fill.nextRow += rowCount;
    if (fill.updated != nullptr) {
        fill.updated(fill.pixbuf, 0, firstRow, info.width, rowCount, fill.userData);
    }
    return FLT_SUCCESS;
}

}  // namespace

bool holdsPixels(const DescribedFile &described, GError **error) {
    const FltFileInfo &info = described.info;
    if (info.width > 0 && info.height > 0) return true;
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "the image has no pixels (%d by %d), which a pixbuf cannot hold", info.width,
                info.height);
    return false;
}

// The pixels come zeroed, black until their rows come, without being touched: a file that
// claims a large image and holds no rows costs no more than its header. Any caller may use the
// pixbuf as one of its own: its rows are where its rowstride says, and it frees them with it.
GdkPixbuf *newPixbufFor(const DescribedFile &described, GError **error) {
    if (!holdsPixels(described, error)) return nullptr;
    const FltFileInfo &info = described.info;
    const int stride =
        gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, FALSE, 8, info.width, info.height);
    gpointer mapped = nullptr;
    guchar *pixels = nullptr;
    gsize bytes = 0;
    if (stride > 0 &&
        g_size_checked_mul(&bytes, static_cast<gsize>(info.height), static_cast<gsize>(stride))) {
        pixels = mapPixels(bytes, &mapped);
    }
    if (pixels == nullptr) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "not enough memory for a pixbuf of %d by %d", info.width, info.height);
        return nullptr;
    }
    return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, info.width, info.height,
                                    stride, unmapPixels, mapped);
}

int32_t fillPixbuf(const FilterModule &module, const std::string &path,
                   const DescribedFile &described, GdkPixbuf *pixbuf,
                   GdkPixbufModuleUpdatedFunc updated, gpointer userData) {
    Fill fill{.described = described, .pixbuf = pixbuf, .updated = updated, .userData = userData};
    FltBitmap bitmap{};
    bitmap.width = described.info.width;
    bitmap.height = described.info.height;
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = takeStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&fill);
    request.pageNumber = 1;
    kernelClearLastError();
    int32_t status = module.load(&request);
    // The palette is the host's, also after a failure.
    if (bitmap.palette != 0) kernelReleasePalette(bitmap.palette);
    if (status == FLT_SUCCESS && fill.nextRow != described.info.height) status = kFileChanged;
    return status;
}

}  // namespace pixbuf_loader
