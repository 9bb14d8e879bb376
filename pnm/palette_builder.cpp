// PNM files carry no palette: bilevel files get black and white, grayscale files a gray ramp
// whose entry i is gray level i, colour files none.
#include <algorithm>
#include <array>
#include <cstdint>

#include "host/kernel.h"
#include "pnm/codec.h"
#include "pnm/variants.h"

namespace {

// The kernel's palettes, and so this table, hold at most KERNEL_MAX_PALETTE_ENTRIES entries.
constexpr int32_t kMaxEntries = KERNEL_MAX_PALETTE_ENTRIES;

using ColorTable = std::array<KernelColor, kMaxEntries>;

KernelColor gray(int32_t level) {
    const auto value = static_cast<uint8_t>(level);
    return KernelColor{value, value, value, 0};
}

// colors comes from the header; a count beyond the table is cut to it.
int32_t entryCount(const FltCodecState &state) {
    return std::clamp(state.colors, int32_t{0}, kMaxEntries);
}

}  // namespace

int32_t pnmReadPalette(int32_t /*file*/, FltCodecState *state, FltPaletteHandle *paletteOut) {
    ColorTable table{};
    const int32_t count = entryCount(*state);
    if (pnm::isBilevel(state->pnmType)) {
        table[1] = gray(255);
        *paletteOut = kernelCreatePalette(table.data(), count);
    } else if (pnm::isGray(state->pnmType)) {
        for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)] = gray(i);
        *paletteOut = kernelCreatePalette(table.data(), count);
    } else if (pnm::isColor(state->pnmType)) {
        *paletteOut = 0;
    }
    return FLT_SUCCESS;
}
