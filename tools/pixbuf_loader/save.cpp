// A save through the module: the pixbuf's rows, converted to the variant's depth, are written
// into a spool file, which then goes to the caller's FILE or callback. The option variant picks
// P1 to P6; a pixbuf is RGB, so it is P6 unless asked.
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tools/pixbuf_loader/filter_module.h"
#include "tools/pixbuf_loader/loads.h"
#include "tools/pixbuf_loader/saved_rows.h"
#include "tools/pixbuf_loader/spool_file.h"
#include "tools/pixbuf_loader/status_error.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pixbuf_loader {
namespace {

// A row of kVariants. The option's value is matched against magic, format goes to the module as it
// is, and bitsPerPixel decides the conversion, the palette and whether the maxval is mended.
struct Variant {
    int32_t format;
    const char *magic;
    int32_t bitsPerPixel;
};

// Keeps three of the five columns of FLT_VARIANTS; family and plain play no part in a save.
#define PIXBUF_LOADER_VARIANT(format, magic, family, plain, bitsPerPixel) \
    {format, magic, bitsPerPixel},
constexpr Variant kVariants[] = {FLT_VARIANTS(PIXBUF_LOADER_VARIANT)};
#undef PIXBUF_LOADER_VARIANT
// Taken by position, so it depends on the order of the rows in FLT_VARIANTS.
constexpr Variant kDefaultVariant = kVariants[5];

constexpr const char *kVariantKey = "variant";

// The default is set before the loop, so null or empty keys leave it in place. When the key comes
// twice, the last value wins, but a bad value anywhere fails the save.
bool readOptions(gchar **keys, gchar **values, Variant &variant, GError **error) {
    variant = kDefaultVariant;
    for (size_t i = 0; keys != nullptr && keys[i] != nullptr; ++i) {
        if (std::strcmp(keys[i], kVariantKey) != 0) {
            // As gdk-pixbuf's own savers do with an option they do not know.
            g_warning("Unrecognized parameter (%s) passed to the PNM saver.", keys[i]);
            continue;
        }
        const Variant *found = nullptr;
        for (const Variant &candidate : kVariants) {
            if (std::strcmp(values[i], candidate.magic) == 0) found = &candidate;
        }
        if (found == nullptr) {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                        "PNM variant must be P1, P2, P3, P4, P5 or P6, not \"%s\"", values[i]);
            return false;
        }
        variant = *found;
    }
    return true;
}

// What convertRows needs beyond the module's own arguments; saveInto passes its address as userA.
struct Conversion {
    GdkPixbuf *pixbuf;
    int32_t bitsPerPixel;
};

int32_t FLT_CALL prepareRows(FltBitmap *bitmap, uintptr_t *, int32_t bitsPerPixel, int32_t *,
                             uint8_t **stripBuffer, int32_t stripRows, uintptr_t, uintptr_t,
                             FltPaletteHandle *) {
    // At least one byte is asked for, because g_try_malloc returns null for a size of 0 and that
    // would be taken for a lack of memory.
    const int64_t bytes = FLT_ROW_BYTES_WIDE(bitmap->width, bitsPerPixel) * stripRows;
    *stripBuffer = static_cast<uint8_t *>(g_try_malloc(static_cast<gsize>(bytes > 0 ? bytes : 1)));
    return *stripBuffer == nullptr ? kConversionMemory : FLT_SUCCESS;
}

// Fills the strip buffer from the pixbuf. bitmapRow counts in the whole image and r in the strip:
// with bitmapRow 16 and rowCount 8, pixbuf rows 16 to 23 go to buffer rows 0 to 7. The two sides
// step differently, the pixbuf by its rowstride and the buffer by the row size of the saved depth.
int32_t FLT_CALL convertRows(FltBitmap *bitmap, uintptr_t, uint8_t *stripBuffer, int32_t bitmapRow,
                             int32_t rowCount, int32_t, uintptr_t userA, uintptr_t,
                             FltPaletteHandle) {
    const Conversion &conversion = *reinterpret_cast<const Conversion *>(userA);
    const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(conversion.pixbuf));
    const auto rowBytes =
        static_cast<size_t>(FLT_ROW_BYTES(bitmap->width, conversion.bitsPerPixel));
    // The read-only access: gdk_pixbuf_get_pixels could make the pixbuf copy its pixels first.
    const guchar *pixels = gdk_pixbuf_read_pixels(conversion.pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(conversion.pixbuf);
    for (int32_t r = 0; r < rowCount; ++r) {
        rgbToRow(pixels + static_cast<size_t>(bitmapRow + r) * stride, channels, bitmap->width,
                 conversion.bitsPerPixel, stripBuffer + static_cast<size_t>(r) * rowBytes);
    }
    return FLT_SUCCESS;
}

// Frees the buffer of prepareRows with the matching GLib call. The pointer is cleared so that a
// second call would free null, which g_free ignores.
int32_t FLT_CALL releaseRows(FltBitmap *, uintptr_t *, int32_t *, uint8_t **stripBuffer,
                             FltPaletteHandle *) {
    g_free(*stripBuffer);
    *stripBuffer = nullptr;
    return FLT_SUCCESS;
}

// A gray bitmap's palette: the 256 levels of a pixbuf's bytes, so the file's maxval is 255.
FltPaletteHandle makeGrayPalette() {
    std::array<KernelColor, 256> levels{};
    for (size_t i = 0; i < levels.size(); ++i) {
        const auto level = static_cast<uint8_t>(i);
        levels[i] = KernelColor{level, level, level, 0};
    }
    return kernelCreatePalette(levels.data(), static_cast<int32_t>(levels.size()));
}

// Runs the module's save with the three callbacks above, which allocate, fill and free the strip
// buffer. Returns the module's status, or one set here for a missing palette or a late write
// error.
int32_t saveInto(const FilterModule &module, const std::string &name, GdkPixbuf *pixbuf,
                 const Variant &variant) {
    FltBitmap bitmap{};
    bitmap.width = gdk_pixbuf_get_width(pixbuf);
    bitmap.height = gdk_pixbuf_get_height(pixbuf);
    // Only 8-bit rows hold indexes into a palette of 256 entries; for the other depths the handle
    // stays 0, which is also what the release below tests.
    if (variant.bitsPerPixel == 8) {
        bitmap.palette = makeGrayPalette();
        if (bitmap.palette == 0) return FLT_ERR_NO_MEMORY;
        bitmap.colors = 256;
    }
    // Lives on this stack frame, so its address in userA is good only until this function returns.
    Conversion conversion{.pixbuf = pixbuf, .bitsPerPixel = variant.bitsPerPixel};
    FltSaveRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = variant.bitsPerPixel;
    request.format = variant.format;
    request.userA = reinterpret_cast<uintptr_t>(&conversion);
    request.prepareCallback = prepareRows;
    request.rowsCallback = convertRows;
    request.releaseCallback = releaseRows;
    // Both calls drop what an earlier operation left in the kernel, so that the reason in
    // setStatusError and the deferred error below belong to this save.
    kernelClearLastError();
    (void)kernelTakeDeferredWriteError();
    int32_t status = module.save(&request);
    // The kernel may hold written bytes back until the close and lose them there.
    if (kernelTakeDeferredWriteError() != 0 && status == FLT_SUCCESS) status = FLT_ERR_FILE_WRITE;
    // Released only after the save, since the bitmap refers to it throughout, and on failure as
    // well as success.
    if (bitmap.palette != 0) kernelReleasePalette(bitmap.palette);
    return status;
}

// The module writes a colour file's largest sample as its maxval, which readers would stretch
// to white; a pixbuf's samples are of maxval 255, and its file says so. The header is the
// module's fixed one, whose maxval has three digits before the LF that ends it.
bool mendColourMaxval(SpoolFile &spool) {
    std::array<uint8_t, 64> header{};
    const ptrdiff_t count = spool.readAt(0, header.data(), header.size());
    if (count < 2) return false;
    pnmhost::HeaderScan scan(header[0], header[1]);
    // The two magic bytes went to the scan's constructor, so feeding starts at 2. When the scan
    // ends, end is one past the last byte taken. A header that does not end within the bytes read
    // is refused.
    ptrdiff_t end = 2;
    while (!scan.ended() && end < count) scan.take(header[static_cast<size_t>(end++)]);
    if (!scan.ended() || scan.refused() || end < 6 ||
        header[static_cast<size_t>(end - 1)] != '\n') {
        return false;
    }
    // The three digits lie just before the LF. For "P6", LF, "4 2", LF, "200", LF, end is 11, the
    // LF is at 10 and the digits are at 7 to 9. A shorter maxval such as 99 fails here, as the
    // byte before it is no digit. The check that end is at least 6 keeps the range clear of the
    // magic.
    for (ptrdiff_t i = end - 4; i < end - 1; ++i) {
        if (g_ascii_isdigit(header[static_cast<size_t>(i)]) == 0) return false;
    }
    static constexpr uint8_t kFull[] = {'2', '5', '5'};
    // Three bytes replace three, so the samples after the header keep their place.
    return spool.writeAt(end - 4, kFull, sizeof kFull);
}

using Sink = std::function<bool(const uint8_t *bytes, size_t count, GError **error)>;

// Hands the spool to the sink in blocks of at most 64 KiB, advancing by what was really read:
// 150000 bytes can go as 65536, 65536 and 18928. An empty spool succeeds without a call to the
// sink.
bool copyOut(const SpoolFile &spool, const Sink &sink, GError **error) {
    std::array<uint8_t, 65536> block{};
    int64_t offset = 0;
    ptrdiff_t count;
    while ((count = spool.readAt(offset, block.data(), block.size())) > 0) {
        if (!sink(block.data(), static_cast<size_t>(count), error)) return false;
        offset += count;
    }
    // The loop ends on 0 at the end of the file or on -1 for a failed read; only the first is
    // success. A sink that refuses a block has returned above with its own error.
    if (count == 0) return true;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "cannot read back the saved image");
    return false;
}

// rgbToRow reads the first three bytes of each pixel as red, green and blue, which holds only for
// the layouts accepted here.
bool checkPixbuf(GdkPixbuf *pixbuf, GError **error) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4)) {
        return true;
    }
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                        "the PNM saver takes 8-bit RGB pixbufs, with or without alpha");
    return false;
}

// The path shared by both public saves. The cheap checks come first, so a bad pixbuf or option
// creates no spool. The sink sees nothing until the module has finished and the maxval is mended,
// so a failure before that leaves the caller's output untouched.
gboolean save(GdkPixbuf *pixbuf, gchar **keys, gchar **values, const Sink &sink, GError **error) {
    Variant variant{};
    if (!checkPixbuf(pixbuf, error) || !readOptions(keys, values, variant, error)) return FALSE;
    const FilterModule *module = filterModule(error);
    SpoolFile spool;
    if (module == nullptr || !spool.create(error)) return FALSE;
    const int32_t status = saveInto(*module, spool.name(), pixbuf, variant);
    if (status != FLT_SUCCESS) {
        setStatusError(error, status, Step::kSave);
        return FALSE;
    }
    // Must come before copyOut, which sends the header in its first block.
    if (variant.bitsPerPixel == 24 && !mendColourMaxval(spool)) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            "cannot set the saved image's maxval");
        return FALSE;
    }
    return copyOut(spool, sink, error);
}

}  // namespace

gboolean saveToFile(FILE *file, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error) {
    const Sink toFile = [file](const uint8_t *bytes, size_t count, GError **failure) {
        if (fwrite(bytes, 1, count, file) == count) return true;
        g_set_error(failure, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                    "cannot write the image: %s", g_strerror(errno));
        return false;
    };
    return save(pixbuf, keys, values, toFile, error);
}

// Wraps the caller's function as a sink; each call gets one block, in file order.
gboolean saveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf *pixbuf,
                        gchar **keys, gchar **values, GError **error) {
    const Sink toCallback = [saveFunc, userData](const uint8_t *bytes, size_t count,
                                                 GError **failure) {
        if (saveFunc(reinterpret_cast<const gchar *>(bytes), count, failure, userData)) return true;
        // The caller's function may have set its own error, which is kept; a GError must not be
        // set over another.
        if (failure != nullptr && *failure == nullptr) {
            g_set_error_literal(failure, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                "the caller's save function failed");
        }
        return false;
    };
    return save(pixbuf, keys, values, toCallback, error);
}

// Compares with the same key as readOptions, so the two agree on what is supported.
gboolean isSaveOptionSupported(const gchar *key) {
    return key != nullptr && std::strcmp(key, kVariantKey) == 0;
}

}  // namespace pixbuf_loader
