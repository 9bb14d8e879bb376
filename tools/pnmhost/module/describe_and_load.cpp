#include "tools/pnmhost/module/describe_and_load.h"

#include <algorithm>
#include <cstring>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tools/pnmhost/module/callback_guard.h"

namespace pnmhost {
namespace {

// A load as its row callback sees it: each strip is checked against the describe before it
// reaches the sink.
struct CheckedLoad {
    const HeldInput &input;
    const StripSink &sink;
    int32_t height;     // as described
    int64_t rowBytes;   // of a row of the image described, in memory
    int64_t stripRows;  // rows of the strip buffer, once the first strip has shown it
    int32_t rowsDone;
    bool changed;
};

// The strip buffer's size comes from the kernel, which no file can change: it holds stripRows
// whole rows of the described size, every strip but a short last one fills it, and only the
// strip that ends the image says it is the last. A strip of rows of another size, or more or
// fewer of them, comes from a header other than the one described.
bool stripAsDescribed(CheckedLoad &loading, const uint8_t *strip, int32_t flags, int32_t firstRow,
                      int32_t rowCount) {
    const int64_t end = int64_t{firstRow} + rowCount;
    if (firstRow != loading.rowsDone || rowCount < 1 || end > loading.height) return false;
    if (((flags & FLT_STRIP_FIRST) != 0) != (firstRow == 0)) return false;
    if (((flags & FLT_STRIP_LAST) != 0) != (end == loading.height)) return false;
    const int64_t size = kernelBlockSize(strip);
    if (size < 0) return false;
    if (loading.rowBytes == 0) return size == 0;
    if (size % loading.rowBytes != 0) return false;
    if (firstRow == 0) loading.stripRows = size / loading.rowBytes;
    if (size / loading.rowBytes != loading.stripRows) return false;
    return rowCount == std::min<int64_t>(loading.stripRows, loading.height - int64_t{firstRow});
}

int32_t takeStrip(CheckedLoad &loading, const uint8_t *strip, int32_t flags, int32_t firstRow,
                  int32_t rowCount) {
    const bool unchanged = firstRow != 0 || loading.input.unchanged();
    if (!unchanged || !stripAsDescribed(loading, strip, flags, firstRow, rowCount)) {
        loading.changed = true;
        return FLT_ERR_FILE_FORMAT;
    }
    const int32_t status = loading.sink(strip, firstRow, rowCount);
    if (status == FLT_SUCCESS) loading.rowsDone += rowCount;
    return status;
}

int32_t handStrip(uintptr_t hostContext, FltBitmap * /*bitmap*/, uint8_t *strip, int32_t flags,
                  int32_t firstRow, int32_t rowCount, uintptr_t /*userData*/) {
    auto &loading = *reinterpret_cast<CheckedLoad *>(hostContext);
    return guardedCallback(FLT_ERR_FILE_READ,
                           [&] { return takeStrip(loading, strip, flags, firstRow, rowCount); });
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

int32_t describeImage(const Module &module, const std::string &file, FltFileInfo &info) {
    const int32_t handle =
        kernelOpenFile(file.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (handle < 0) return FLT_ERR_FILE_OPEN;
    FltInfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = &info;
    request.pageNumber = 1;
    const int32_t status = callModule(module.info, &request);
    kernelCloseFile(handle);
    return status;
}

Loaded loadStrips(const Module &module, const HeldInput &input, const FltFileInfo &described,
                  FltBitmap &bitmap, const StripSink &sink) {
    CheckedLoad loading{
        .input = input,
        .sink = sink,
        .height = described.height,
        .rowBytes = FLT_ROW_BYTES_WIDE(described.width, described.bitsPerPixel),
        .stripRows = 0,
        .rowsDone = 0,
        .changed = false,
    };
    FltLoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.name().c_str();
    request.bitmap = &bitmap;
    request.rowCallback = handStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&loading);
    request.pageNumber = 1;
    const int32_t status = callModule(module.load, &request);
    // A load that ends well before the rows described has read a shorter header; one that
    // failed on a file written over meanwhile failed because of it.
    const bool ended = status != FLT_SUCCESS || loading.rowsDone == described.height;
    if (loading.changed || !ended || !input.unchanged()) return {FLT_ERR_FILE_FORMAT, true};
    return {status, false};
}

}  // namespace pnmhost
