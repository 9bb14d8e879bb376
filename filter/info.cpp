// fltInfo: describes a file that the host has opened, from its header alone.
#include <cstring>

#include "filter/codec_run.h"
#include "filter/codec_state.h"
#include "filter/kernel_block.h"
#include "filter/row_size.h"
#include "host/kernel.h"

namespace {

// Only called after a successful header read. The fields go out in a fixed order, which a host
// whose records overlap can observe: keep it.
void describe(FltInfoRequest *request, FltCodecState &state) {
    FltFileInfo *info = request->fileInfo;
    info->format = state.format;
    info->width = state.width;
    info->height = state.height;
    info->bitsPerPixel = state.bitsPerPixel;
    info->totalPages = state.totalPages;
    request->pageNumber = state.pageNumber;
    info->pageNumber = state.pageNumber;
    info->colorOrder = state.colorOrder;
    info->orientation = state.orientation;
    // The header reader has bounded these sizes.
    flt::setMemorySizes(state);
    info->imageSize = state.imageSize;
    if (state.infoText[0] != '\0') {
        std::memcpy(info->infoText, state.infoText, sizeof info->infoText);
        info->infoText[sizeof info->infoText - 1] = '\0';
    }
}

}  // namespace

extern "C" FLT_API int32_t FLT_CALL fltInfo(FltInfoRequest *request) {
    FltCodecState state{};
    kernelSeekFile(request->fileHandle, 0, KERNEL_SEEK_START);
    flt::KernelBlock scratch;
    int32_t status =
        flt::allocateScratch(pnmLoadDispatch, FLT_OP_LOAD_SCRATCH_SIZE, state, scratch);
    if (status != FLT_SUCCESS) return status;

    flt::CodecRun codec(pnmLoadDispatch, FLT_OP_BEGIN_LOAD, FLT_OP_END_LOAD, state);
    state.pageNumber = request->pageNumber;
    status = pnmLoadDispatch(FLT_OP_READ_HEADER, request->fileHandle, &state);
    if (status == FLT_SUCCESS) describe(request, state);
    // The file is the host's: it stays open.
    codec.end(request->fileHandle);
    return status;
}
