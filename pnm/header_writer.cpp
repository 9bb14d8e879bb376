// Writes the PNM header from the start of the file. Its length depends only on the type, the
// width and the height, so the row writer can rewrite it in place with the final maxval.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/kernel.h"
#include "pnm/codec.h"
#include "pnm/variants.h"

namespace {

// The longest header: width, height and maxval of ten digits each, and the terminating zero.
constexpr size_t kHeaderTextSize = 50;

// Standard readers refuse a maxval of 0; 1 takes the same three digits.
unsigned writtenMaxValue(int32_t maxValue) {
    return maxValue == 0 ? 1u : static_cast<unsigned>(maxValue);
}

void formatHeader(const FltCodecState &state, char (&text)[kHeaderTextSize]) {
    const auto width = static_cast<unsigned>(state.width);
    const auto height = static_cast<unsigned>(state.height);
    if (pnm::isBilevel(state.pnmType)) {
        std::snprintf(text, sizeof text, "P%d%c%c QORN Tech.%c%u %u%c", state.pnmType, 10, 35, 10,
                      width, height, 10);
    } else if (pnm::isGray(state.pnmType) || pnm::isColour(state.pnmType)) {
        std::snprintf(text, sizeof text, "P%d%c%c QORN Tech.%c%u %u%c%03u%c", state.pnmType, 10,
                      35, 10, width, height, 10, writtenMaxValue(state.maxValue), 10);
    }
}

}  // namespace

int32_t pnmWriteHeader(int32_t file, FltCodecState *state) {
    if (kernelSeekFile(file, 0, KERNEL_SEEK_START) < 0) return FLT_ERR_FILE_WRITE;
    char text[kHeaderTextSize] = {};
    formatHeader(*state, text);
    const auto length = static_cast<int32_t>(std::strlen(text));
    state->headerSize = length;
    if (length == 0) return FLT_ERR_FILE_WRITE;
    return kernelWriteFile(file, text, length) == length ? FLT_SUCCESS : FLT_ERR_FILE_WRITE;
}
