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

// Standard readers refuse a maxval of 0; 1 takes the same three digits. A header that rows will
// follow and rewrite keeps the 0, so that a save that stops before its last row leaves a file
// that no reader takes for finished.
unsigned writtenMaxValue(int32_t maxValue, bool endsTheSave) {
    if (maxValue == 0 && endsTheSave) return 1u;
    return static_cast<unsigned>(maxValue);
}

void formatHeader(const FltCodecState &state, bool endsTheSave, char (&text)[kHeaderTextSize]) {
    const auto width = static_cast<unsigned>(state.width);
    const auto height = static_cast<unsigned>(state.height);
    if (pnm::isBilevel(state.pnmType)) {
        std::snprintf(text, sizeof text, "P%d%c%c QORN Tech.%c%u %u%c", state.pnmType, 10, 35, 10,
                      width, height, 10);
    } else if (pnm::isGray(state.pnmType) || pnm::isColor(state.pnmType)) {
        std::snprintf(text, sizeof text, "P%d%c%c QORN Tech.%c%u %u%c%03u%c", state.pnmType, 10, 35,
                      10, width, height, 10, writtenMaxValue(state.maxValue, endsTheSave), 10);
    }
}

int32_t writeHeader(int32_t file, FltCodecState *state, bool endsTheSave) {
    if (kernelSeekFile(file, 0, KERNEL_SEEK_START) < 0) return FLT_ERR_FILE_WRITE;
    char text[kHeaderTextSize] = {};
    formatHeader(*state, endsTheSave, text);
    const auto length = static_cast<int32_t>(std::strlen(text));
    state->headerSize = length;
    if (length == 0) return FLT_ERR_FILE_WRITE;
    return kernelWriteFile(file, text, length) == length ? FLT_SUCCESS : FLT_ERR_FILE_WRITE;
}

}  // namespace

// A colour header is rewritten after the last row, once its maxval is known; a gray header and
// the header of an image without rows are the file's last word unless a row rewrites them.
int32_t pnmWriteHeader(int32_t file, FltCodecState *state) {
    const bool endsTheSave = !pnm::isColor(state->pnmType) || state->height <= 0;
    return writeHeader(file, state, endsTheSave);
}

int32_t pnmRewriteHeader(int32_t file, FltCodecState *state) {
    return writeHeader(file, state, true);
}
