// Reads the magic and the header numbers, and derives the words that loading is sized from.
#include <cstdint>

#include "filter/row_size.h"
#include "host/kernel.h"
#include "pnm/byte_class.h"
#include "pnm/codec.h"
#include "pnm/variants.h"

namespace {

using pnm::ByteClass;

struct NumberField {
    int32_t *value;
    int64_t limit;
};

// The numbers of a header in their order; bilevel files have no maxValue.
struct HeaderNumbers {
    NumberField fields[3];
    int count;
};

HeaderNumbers numbersOf(FltCodecState *state) {
    const int count = pnm::isBilevel(state->pnmType) ? 2 : 3;
    // Width and height must fit the host's signed 32-bit words; samples take at most two bytes.
    return {{{&state->width, flt::kMaxHostWord},
             {&state->height, flt::kMaxHostWord},
             {&state->maxValue, pnm::kMaxSample}},
            count};
}

class HeaderBytes {
public:
    HeaderBytes(int32_t file, FltCodecState *state) : file_(file), state_(state) {}

    // False at the end of the file, on a failed read, or when the header grows past what an
    // offset can hold.
    bool next(uint8_t &byte) {
        const int32_t got = kernelReadFile(file_, &byte, 1);
        // Reading nothing is the end of the file, which ends the header; a failed read leaves a
        // header whose numbers are not known, and whose pixel data would be taken from the
        // wrong place.
        failed_ = got < 0;
        if (got != 1) return false;
        tooLong_ = state_->headerSize == flt::kMaxHostWord;
        if (tooLong_) return false;
        ++state_->headerSize;
        return true;
    }

    // Where the bytes ran out: the header's offsets must fit the host's signed 32-bit words, a
    // read that failed is no end of the file, and the end of the file ends only a header whose
    // height has begun.
    int32_t endStatus(bool heightBegun) const {
        if (tooLong_) return FLT_ERR_BAD_HEADER;
        if (failed_) return FLT_ERR_FILE_READ;
        return heightBegun ? FLT_SUCCESS : FLT_ERR_BAD_HEADER;
    }

    // Past the comment's start up to and including its end; false when the file ends first.
    bool skipComment() {
        uint8_t byte = 0;
        while (next(byte)) {
            if (pnm::endsComment(byte)) return true;
        }
        return false;
    }

private:
    int32_t file_;
    FltCodecState *state_;
    bool tooLong_ = false;
    bool failed_ = false;
};

// The height's first digit has been read: a file that ends from here on keeps its numbers, and
// the load fails on the rows it lacks. One that ends before it would pass for an image of no rows.
bool heightBegun(int field, bool inNumber) { return field > 1 || (field == 1 && inNumber); }

// Builds the numbers from the bytes after the magic. The header ends with the separator after the
// last number, or where the file ends once the height has begun.
int32_t readNumbers(int32_t file, FltCodecState *state) {
    const HeaderNumbers numbers = numbersOf(state);
    HeaderBytes bytes(file, state);
    int field = 0;
    bool inNumber = false;
    uint8_t byte = 0;
    const auto ended = [&] { return bytes.endStatus(heightBegun(field, inNumber)); };
    while (field < numbers.count) {
        if (!bytes.next(byte)) return ended();
        switch (pnm::classOf(byte)) {
        case ByteClass::Separator:
            if (inNumber) ++field;
            inNumber = false;
            break;
        case ByteClass::CommentStart:
            if (!bytes.skipComment()) return ended();
            break;
        case ByteClass::Digit: {
            const NumberField &number = numbers.fields[field];
            const int64_t before = inNumber ? *number.value : 0;
            // Computed wide, the number with this digit must stay within its field's limit.
            const int64_t value = before * 10 + pnm::digitValue(byte);
            if (value > number.limit) return FLT_ERR_BAD_HEADER;
            *number.value = static_cast<int32_t>(value);
            inNumber = true;
            break;
        }
        case ByteClass::Other: return FLT_ERR_BAD_HEADER;
        }
    }
    return FLT_SUCCESS;
}

// Bytes of the line buffer for reading: one row of a binary file, or the characters or samples
// of an ASCII row. Binary samples above 255 take two bytes.
int64_t readLineSizeWide(const FltCodecState &state) {
    const int64_t width = state.width;
    const pnm::Variant &variant = pnm::kVariants[state.pnmType];
    if (state.pnmType == pnm::kBilevelAscii) return width;
    if (state.pnmType == pnm::kBilevelBinary) return (width + 7) / 8;
    const int64_t bytesPerSample = !variant.ascii && state.maxValue > pnm::kMaxByteSample ? 2 : 1;
    return width * variant.samplesPerPixel * bytesPerSample;
}

int32_t colorsOf(const FltCodecState &state) {
    if (pnm::isBilevel(state.pnmType)) return 2;
    // Deep gray files are scaled to bytes on loading, so they get the full byte palette.
    if (pnm::isGray(state.pnmType)) {
        return state.maxValue > pnm::kMaxByteSample ? KERNEL_MAX_PALETTE_ENTRIES
                                                    : state.maxValue + 1;
    }
    return 0;
}

int32_t deriveWords(FltCodecState *state) {
    const pnm::Variant &variant = pnm::kVariants[state->pnmType];
    state->bitsPerPixel = variant.bitsPerPixel;
    state->colors = colorsOf(*state);
    state->colorOrder = 0;
    state->orientation = 0;
    const int64_t fileLine = readLineSizeWide(*state);
    if (!flt::sizesFitHostWords(fileLine, state->width, state->bitsPerPixel, state->height)) {
        return FLT_ERR_BAD_HEADER;
    }
    state->fileLineSize = static_cast<int32_t>(fileLine);
    state->totalPages = 1;
    state->pageNumber = 1;
    return FLT_SUCCESS;
}

}  // namespace

int32_t pnmReadHeader(int32_t file, FltCodecState *state) {
    kernelSeekFile(file, 0, KERNEL_SEEK_START);
    uint8_t magic[2] = {0, 0};
    if (kernelReadFile(file, magic, 2) != 2) return FLT_ERR_FILE_READ;
    if (magic[0] != 'P') return FLT_ERR_FILE_FORMAT;
    state->headerSize = 2;
    const int32_t pnmType = pnm::typeOfDigit(magic[1]);
    if (pnmType == pnm::kNoType) return FLT_ERR_FILE_FORMAT;
    state->pnmType = pnmType;
    state->format = pnm::kVariants[state->pnmType].format;

    const int32_t status = readNumbers(file, state);
    if (status != FLT_SUCCESS) return status;
    // Rows without pixels cost the host a call each and need no bytes of the file, so a header of
    // a few bytes could keep a host busy for 2^31 of them.
    if (state->width == 0 && state->height > 0) return FLT_ERR_BAD_HEADER;
    return deriveWords(state);
}
