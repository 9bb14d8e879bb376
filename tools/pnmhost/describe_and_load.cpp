/*
 * Runs the module's info and load calls for the host. describeImage opens the file itself and
 * passes a handle, while loadStrips passes a name and receives the pixels through handStrip, which
 * checks each strip against the described height before the sink gets it.
 */
#include "tools/pnmhost/describe_and_load.h"

#include <cstring>

#include "host/kernel.h"

namespace pnmhost {
namespace {

struct Loading {
    const HeldInput &input;
    const StripSink &sink;
    int32_t height;  // as described
    int32_t rowsDone = 0;
};

int32_t handStrip(uintptr_t hostContext, FltBitmap * /*bitmap*/, uint8_t *strip, int32_t flags,
                  int32_t firstRow, int32_t rowCount, uintptr_t /*userData*/) {
    auto &loading = *reinterpret_cast<Loading *>(hostContext);
    // The module has read the header by now, and sized the strip's rows by it.
    if ((flags & FLT_STRIP_FIRST) != 0 && !loading.input.unchanged()) return FLT_ERR_FILE_FORMAT;
    // By the second test firstRow equals rowsDone, so height - firstRow is the number of rows
    // still owed: with height 10 and 8 rows done, a count of 3 is refused.
    if (firstRow != loading.rowsDone || rowCount < 0 || rowCount > loading.height - firstRow) {
        return FLT_ERR_FILE_FORMAT;
    }
    const int32_t status = loading.sink(strip, firstRow, rowCount);
    if (status == FLT_SUCCESS) loading.rowsDone += rowCount;
    return status;
}

}  // namespace

// No palette and a negative size from the kernel both come out as 0, so the result can serve as a
// count.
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
    const int32_t status = module.info(&request);
    kernelCloseFile(handle);
    return status;
}

int32_t loadStrips(const Module &module, const HeldInput &input, const FltFileInfo &described,
                   FltBitmap &bitmap, const StripSink &sink) {
    // The callback gets this local's address through hostContext, so it is valid only until this
    // function returns.
    Loading loading{input, sink, described.height};
    FltLoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.name().c_str();
    request.bitmap = &bitmap;
    request.rowCallback = handStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&loading);
    request.pageNumber = 1;
    const int32_t status = module.load(&request);
    if (status != FLT_SUCCESS) return status;
    // A load that reports success after 8 of 10 rows still fails here, and so does one whose file
    // changed after the first strip.
    return loading.rowsDone == described.height && input.unchanged() ? FLT_SUCCESS
                                                                     : FLT_ERR_FILE_FORMAT;
}

}  // namespace pnmhost
