// fltInfo: describes a file that the host has opened, from its header alone.
#include <cstring>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "host/kernel.h"

namespace {

// Only called after a successful header read; the order is the one hosts have seen.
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
    state.imageSize = flt::memLineSize(state.width, state.bitsPerPixel) * state.height;
    info->imageSize = state.imageSize;
    if (state.infoText[0] != '\0') {
        std::memcpy(info->infoText, state.infoText, sizeof info->infoText);
        info->infoText[sizeof info->infoText - 1] = '\0';
    }
}

}  // namespace

extern "C" FLT_API int32_t fltInfo(FltInfoRequest *request) {
    FltCodecState state{};
    kernelSeekFile(request->fileHandle, 0, KERNEL_SEEK_START);

    int32_t status = pnmLoadDispatch(FLT_OP_LOAD_SCRATCH_SIZE, 0, &state.scratchSize);
    if (status != FLT_SUCCESS) return status;
    if (state.scratchSize != 0) {
        state.scratch = kernelAlloc(static_cast<uint32_t>(state.scratchSize));
        if (state.scratch == nullptr) return FLT_ERR_NO_MEMORY;
    }

    pnmLoadDispatch(FLT_OP_BEGIN_LOAD, 0, &state);
    state.pageNumber = request->pageNumber;
    status = pnmLoadDispatch(FLT_OP_READ_HEADER, request->fileHandle, &state);
    if (status == FLT_SUCCESS) describe(request, state);
    pnmLoadDispatch(FLT_OP_END_LOAD, request->fileHandle, &state);

    if (state.scratch != nullptr) kernelFree(state.scratch);
    return status;
}
