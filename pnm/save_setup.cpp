// Chooses the output variant for a save request and sizes what the writers need.
#include <algorithm>
#include <cstdint>

#include "filter/row_size.h"
#include "host/kernel.h"
#include "pnm/codec.h"
#include "pnm/variants.h"

namespace {

// The text of one ASCII sample, "255 ", is the most an ASCII gray or colour line buffer must hold.
constexpr int64_t kLongestSampleText = 4;
// Bitmap palettes are read into a table of as many entries as a palette may hold.
constexpr int32_t kPaletteEntries = KERNEL_MAX_PALETTE_ENTRIES;

// Bytes of the line buffer for writing: one row of a binary file, the text of a bilevel ASCII
// row, or the staging area of a gray or colour ASCII row.
int64_t writeLineSizeWide(int32_t pnmType, int64_t width) {
    switch (pnmType) {
    case pnm::kBilevelAscii: return 2 * width;
    case pnm::kGrayAscii: return std::max(2 * width, kLongestSampleText);
    case pnm::kColorAscii: return std::max(3 * width, kLongestSampleText);
    case pnm::kBilevelBinary: return (width + 7) / 8;
    case pnm::kGrayBinary: return width;
    default: return 3 * width;
    }
}

// A bitmap that loading could never have made: negative sizes, rows without pixels, or sizes the
// host's words cannot hold.
bool impossibleBitmap(const FltBitmap &bitmap, int32_t bitsPerPixel, int64_t fileLine) {
    if (bitmap.width < 0 || bitmap.height < 0) return true;
    if (bitmap.width == 0 && bitmap.height > 0) return true;
    return !flt::sizesFitHostWords(fileLine, bitmap.width, bitsPerPixel, bitmap.height);
}

// The largest colour byte of the bitmap's palette becomes the gray maxValue.
int32_t readGrayRange(const FltBitmap *bitmap, FltCodecState *state) {
    KernelColor entries[kPaletteEntries];
    // The table bounds the count, and no negative count reaches the kernel.
    const int32_t count = std::clamp(bitmap->colors, 0, kPaletteEntries);
    const int32_t status = kernelGetBitmapColors(bitmap, 0, count, entries);
    if (status != FLT_SUCCESS) return status;
    for (int32_t i = 0; i < count; ++i) {
        const KernelColor &entry = entries[i];
        state->maxValue = std::max<int32_t>({state->maxValue, entry.red, entry.green, entry.blue});
    }
    state->colors = state->maxValue + 1;
    return FLT_SUCCESS;
}

}  // namespace

int32_t pnmPrepareSave(FltSaveRequest *request, FltCodecState *state) {
    const FltBitmap *bitmap = request->bitmap;
    state->saveFlags = 0;
    state->headerSize = 0;
    state->colorOrder = 0;
    state->orientation = 0;
    state->format = request->format;
    state->width = bitmap->width;
    state->height = bitmap->height;

    const int32_t pnmType = pnm::typeOfFormat(request->format);
    if (pnmType == pnm::kNoType) return FLT_ERR_BITS_PER_PIXEL;
    const int32_t bitsPerPixel = pnm::kVariants[pnmType].bitsPerPixel;
    if (request->bitsPerPixel != bitsPerPixel) return FLT_ERR_BITS_PER_PIXEL;
    const int64_t fileLine = writeLineSizeWide(pnmType, bitmap->width);
    if (impossibleBitmap(*bitmap, bitsPerPixel, fileLine)) return FLT_ERR_BITS_PER_PIXEL;

    state->bitsPerPixel = bitsPerPixel;
    state->pnmType = pnmType;
    state->fileLineSize = static_cast<int32_t>(fileLine);

    if (pnm::isBilevel(pnmType)) {
        state->colors = 2;
        return FLT_SUCCESS;
    }
    if (pnm::isGray(pnmType)) return readGrayRange(bitmap, state);
    return FLT_SUCCESS;
}
