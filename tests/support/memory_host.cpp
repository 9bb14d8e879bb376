/*
 * Plays the host's side of saves and loads: saveRequest and loadRequest fill a request with
 * callbacks that record their arguments and supply or copy pixel rows in memory. The host's
 * address travels through the request as an integer, so the host must stay in place while the
 * request is in use. In a save, prepareRows sizes the strip, deliverRows fills it and releaseRows
 * clears it. Fields of the host script the failures.
 */
#include "tests/support/memory_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "filter/row_size.h"

namespace testhost {
namespace {

// A release with handle 0 leads to no host that could record it, so such calls are counted for the
// whole process.
std::atomic<int> strays{0};

// Keeps the first failure in returned and passes the current status on, so a later failure does
// not hide the first.
int32_t fail(int32_t &returned, int32_t status) {
    if (returned == FLT_SUCCESS) returned = status;
    return status;
}

int32_t prepareRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t bitsPerPixel, int32_t *flags,
                    uint8_t **stripBuffer, int32_t stripRows, uintptr_t userA, uintptr_t userB,
                    FltPaletteHandle *palette) {
    SaveHost &host = *reinterpret_cast<SaveHost *>(userA);
    // Recorded before the slots are written, so that the Seen values are those the module passed
    // in.
    host.prepares.push_back({bitmap, convHandle, *convHandle, bitsPerPixel, flags, *flags,
                             stripBuffer, *stripBuffer, stripRows, userB, palette, *palette});
    if (host.onCall) host.onCall(Callback::Prepare);
    *convHandle = host.convHandle();
    *palette = host.conversionPalette;
    if (host.flagsAfterPrepare) *flags = *host.flagsAfterPrepare;
    // A strip of the bitmap's rows at the depth it is asked for, as a real host would size it.
    const bool negative = bitmap->width < 0 || bitsPerPixel < 0 || stripRows < 0;
    host.rowBytes = FLT_ROW_BYTES_WIDE(bitmap->width, bitsPerPixel);
    const int64_t bytes = host.rowBytes * stripRows;
    const bool tooLarge = host.mostStripBytes != 0 && bytes > host.mostStripBytes;
    // Signs are tested apart from the size, since two negative factors give a positive product. A
    // mostStripBytes of 0 means no limit.
    if (negative || tooLarge || bytes > flt::kMaxHostWord) {
        // The handle is already set at this point, so the release after a failed prepare still
        // finds its host.
        return fail(host.returned, kHostNoMemory);
    }
    // A nonzero fill, so that bytes no rows callback has written do not look like black pixels.
    host.strip.assign(static_cast<size_t>(bytes), 0xA5);
    *stripBuffer = host.strip.data();
    if (host.prepareResult != FLT_SUCCESS) return fail(host.returned, host.prepareResult);
    return FLT_SUCCESS;
}

int32_t deliverRows(FltBitmap *bitmap, uintptr_t convHandle, uint8_t *stripBuffer,
                    int32_t bitmapRow, int32_t rowCount, int32_t flags, uintptr_t userA,
                    uintptr_t userB, FltPaletteHandle palette) {
    SaveHost &host = *reinterpret_cast<SaveHost *>(userA);
    const auto call = static_cast<int>(host.rowsCalls.size());
    host.rowsCalls.push_back(
        {bitmap, convHandle, stripBuffer, bitmapRow, rowCount, flags, userB, palette});
    if (host.onCall) host.onCall(Callback::Rows);
    // Fails before copying, so the strip keeps the previous contents.
    if (call == host.failingRowsCall) return fail(host.returned, host.rowsResult);
    // A strip of 12 bytes with 4 to a row holds 3 rows; more are never written, whatever rowCount
    // says. The test for 0 avoids a division by zero.
    const int64_t stripRows =
        host.rowBytes == 0 ? 0 : static_cast<int64_t>(host.strip.size()) / host.rowBytes;
    for (int32_t i = 0; i < std::min<int64_t>(rowCount, stripRows); ++i) {
        uint8_t *to = stripBuffer + static_cast<size_t>(i) * static_cast<size_t>(host.rowBytes);
        const auto row = static_cast<size_t>(bitmapRow) + static_cast<size_t>(i);
        if (bitmapRow >= 0 && row < host.rows.size()) {
            std::memcpy(to, host.rows[row].data(),
                        std::min(host.rows[row].size(), static_cast<size_t>(host.rowBytes)));
        } else {
            // Rows outside the held image get one shade, so a bitmap may claim more rows than the
            // host stores.
            std::memset(to, host.shade, static_cast<size_t>(host.rowBytes));
        }
    }
    // The last permitted call delivers its rows and then fails: with a limit of 3, that is call 2.
    // takeStrip instead refuses the strip after its limit, without recording it.
    if (host.mostRowsCalls != 0 && call + 1 >= host.mostRowsCalls) {
        return fail(host.returned, kHostGaveUp);
    }
    return FLT_SUCCESS;
}

int32_t releaseRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t *flags, uint8_t **stripBuffer,
                    FltPaletteHandle *palette) {
    // The release gets no user value, so the handle set by prepareRows is the only way back to the
    // host.
    if (*convHandle == 0) {
        ++strays;
        return 0;
    }
    SaveHost &host = *reinterpret_cast<SaveHost *>(*convHandle);
    host.releases.push_back({bitmap, convHandle, flags, stripBuffer, palette});
    if (host.onCall) host.onCall(Callback::Release);
    host.strip.clear();
    *stripBuffer = nullptr;
    return 0;  // not looked at
}

int32_t takeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip, int32_t flags,
                  int32_t firstRow, int32_t rowCount, uintptr_t userData) {
    LoadHost &host = *reinterpret_cast<LoadHost *>(hostContext);
    const auto index = static_cast<int>(host.strips.size());
    if (host.mostStrips != 0 && index >= host.mostStrips) return fail(host.returned, kHostGaveUp);
    // The whole strip is the host's to read; a sanitizer sees any byte the module did not provide.
    const size_t size = static_cast<size_t>(std::max(rowCount, 0)) * host.rowBytes;
    host.strips.push_back(
        {bitmap, strip, flags, firstRow, rowCount, userData, Bytes(strip, strip + size)});
    if (host.onStrip) host.onStrip(host.strips.back());
    if (index == host.failingStrip) return fail(host.returned, host.stripResult);
    return FLT_SUCCESS;
}

}  // namespace

void SaveHost::holdImage(int32_t width, int32_t bitsPerPixel, std::vector<Bytes> rowsFromTop,
                         int32_t orientation) {
    bitmap.width = width;
    bitmap.height = static_cast<int32_t>(rowsFromTop.size());
    bitmap.orientation = orientation;
    const auto size = static_cast<size_t>(flt::memLineSize(width, bitsPerPixel));
    // Each row is padded with zeros, or cut, to the bitmap's line size.
    for (Bytes &row : rowsFromTop) row.resize(size, 0);
    if (orientation == FLT_ORIENTATION_BOTTOM_UP) {
        std::reverse(rowsFromTop.begin(), rowsFromTop.end());
    }
    rows = std::move(rowsFromTop);
}

int strayReleases() { return strays.load(); }

// Maps a row counted from the top to its bitmap row: with height 3, row 0 of a bottom-up bitmap is
// 2.
int32_t SaveHost::bitmapRowOf(int32_t r) const {
    return bitmap.orientation == FLT_ORIENTATION_BOTTOM_UP ? bitmap.height - 1 - r : r;
}

FltSaveRequest saveRequest(SaveHost &host, const char *fileName, int32_t format,
                           int32_t bitsPerPixel) {
    FltSaveRequest request{};
    request.fileName = fileName;
    request.bitmap = &host.bitmap;
    request.format = format;
    request.bitsPerPixel = bitsPerPixel;
    request.userA = reinterpret_cast<uintptr_t>(&host);
    request.prepareCallback = prepareRows;
    request.rowsCallback = deliverRows;
    request.releaseCallback = releaseRows;
    return request;
}

FltLoadRequest loadRequest(LoadHost &host, const char *fileName, uintptr_t userData) {
    FltLoadRequest request{};
    request.fileName = fileName;
    request.bitmap = &host.bitmap;
    request.rowCallback = takeStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&host);
    request.userData = userData;
    return request;
}

}  // namespace testhost
