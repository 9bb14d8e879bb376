// Encodes one row of the strip buffer in the chosen variant and appends it to the file; after
// the last row it puts the image's maxval into the header where the rows raised it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/kernel.h"
#include "pnm/codec.h"
#include "pnm/sample_loops.h"
#include "pnm/sample_text.h"
#include "pnm/variants.h"

namespace {

int32_t writeBytes(int32_t file, const uint8_t *bytes, int64_t count) {
    const auto wanted = static_cast<int32_t>(count);
    return kernelWriteFile(file, bytes, wanted) == wanted ? FLT_SUCCESS : FLT_ERR_FILE_WRITE;
}

// PBM's 1 is black, and palette index 1 is white: a set bit becomes "0".
void encodeAsciiBits(const FltCodecState &state, const uint8_t *strip, uint8_t *line) {
    for (int64_t pixel = 0; pixel < state.width; ++pixel) {
        const bool set = (strip[pixel / 8] >> (7 - pixel % 8) & 1) != 0;
        line[2 * pixel] = set ? '0' : '1';
        line[2 * pixel + 1] = ' ';
    }
}

// The same inversion a byte at a time; the fill bits of the last byte are inverted with it.
void encodeBinaryBits(const FltCodecState &state, const uint8_t *strip, uint8_t *line) {
    for (int64_t i = 0; i < state.fileLineSize; ++i) line[i] = static_cast<uint8_t>(~strip[i]);
}

// A bilevel row is encoded whole in the line buffer, then written at once.
int32_t writeBits(int32_t file, const FltCodecState &state, const uint8_t *strip, uint8_t *line) {
    if (state.pnmType == pnm::kBilevelAscii) {
        encodeAsciiBits(state, strip, line);
    } else {
        encodeBinaryBits(state, strip, line);
    }
    return writeBytes(file, line, state.fileLineSize);
}

// Gathers the sample texts in the line buffer and writes it out whenever the next text would not
// fit. Save setup gives the buffer room for at least one text. As many samples as surely fit are
// formatted at once by the level's loop, without a check; only near the end of the line is each
// text's length checked. The running maximum and the fill live in locals: stores into the line
// may alias the state, which would reload them for every sample.
int32_t writeAsciiSamples(int32_t file, FltCodecState &state, const uint8_t *strip, uint8_t *line) {
    constexpr int64_t kLongest = sizeof(pnm::SampleText::bytes);
    const int64_t samples = int64_t{state.bitsPerPixel / 8} * state.width;
    const int64_t capacity = state.fileLineSize;
    uint8_t rowMax = 0;
    int32_t status = FLT_SUCCESS;
    int64_t fill = 0;
    const pnm::SampleTextsLoop formatTexts = pnm::sampleLoops().sampleTexts;
    for (int64_t i = 0; i < samples; ++i) {
        const int64_t fitting = std::min(samples - i, (capacity - fill) / kLongest);
        fill += formatTexts(line + fill, strip + i, fitting, rowMax);
        i += fitting;
        if (i == samples) break;
        const pnm::SampleText &text = pnm::kSampleTexts[strip[i]];
        rowMax = std::max(rowMax, strip[i]);
        if (fill + text.length > capacity) {
            status = writeBytes(file, line, fill);
            if (status != FLT_SUCCESS) break;
            fill = 0;
        }
        std::memcpy(line + fill, text.bytes, text.length);
        fill += text.length;
    }
    // The samples formatted so far raise the maxval, also when a write failed.
    state.maxValue = std::max<int32_t>(state.maxValue, rowMax);
    return status == FLT_SUCCESS ? writeBytes(file, line, fill) : status;
}

// Straight from the strip buffer. Only the bytes that go to the file raise the maxval, not the
// host's fill after them; once it is the largest a byte holds, no row can raise it.
int32_t writeBinarySamples(int32_t file, FltCodecState &state, const uint8_t *strip) {
    if (state.fileLineSize > 0 && state.maxValue < pnm::kMaxByteSample) {
        const uint8_t rowMax = *std::max_element(strip, strip + state.fileLineSize);
        state.maxValue = std::max<int32_t>(state.maxValue, rowMax);
    }
    return writeBytes(file, strip, state.fileLineSize);
}

// A colour header waits for the image's maxval. A gray header took its maxval from the palette
// (colors - 1), and is rewritten only when a sample rose above it: a file never holds a sample
// above its maxval.
bool maxValueChangesTheHeader(const FltCodecState &state) {
    if (pnm::isColor(state.pnmType)) return true;
    return pnm::isGray(state.pnmType) && state.maxValue > state.colors - 1;
}

}  // namespace

int32_t pnmWriteRows(int32_t file, FltCodecState *state, uint8_t *strip, uint8_t *line,
                     int32_t rowsTarget) {
    int32_t status = FLT_ERR_FILE_WRITE;
    switch (state->pnmType) {
    case pnm::kBilevelAscii:
    case pnm::kBilevelBinary: status = writeBits(file, *state, strip, line); break;
    case pnm::kGrayAscii:
    case pnm::kColorAscii: status = writeAsciiSamples(file, *state, strip, line); break;
    case pnm::kGrayBinary:
    case pnm::kColorBinary: status = writeBinarySamples(file, *state, strip); break;
    default: return FLT_ERR_FILE_WRITE;
    }
    // Only after the last row is the image's maxval known.
    if (status == FLT_SUCCESS && rowsTarget == state->height && maxValueChangesTheHeader(*state)) {
        return pnmRewriteHeader(file, state);
    }
    return status;
}
