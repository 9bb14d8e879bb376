// Decodes the next row of pixel data into the host's row layout, reading strictly forward.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/row_size.h"
#include "host/kernel.h"
#include "pnm/codec.h"
#include "pnm/sample_loops.h"
#include "pnm/variants.h"

namespace {

// Sets out[i] to op(in[i]) for count bytes, in blocks of a fixed count that the compiler turns
// into vector operations: a loop of a fixed count needs no tail of its own, so it is vectorised
// even where the cost model would keep a loop of any count scalar.
template <typename Op>
void mapBytesInBlocks(uint8_t *out, const uint8_t *in, int32_t count, Op op) {
    constexpr int32_t kVectorBlock = 32;
    int32_t i = 0;
    for (; i + kVectorBlock <= count; i += kVectorBlock) {
        for (int32_t k = 0; k < kVectorBlock; ++k) out[i + k] = op(in[i + k]);
    }
    for (; i < count; ++i) out[i] = op(in[i]);
}

// Each read asks for the pixel characters still missing, so it never takes a byte of the next row;
// a comment may take a read or more whole. The pixels are set bit by bit, so their bytes are
// cleared first: the bits after the last pixel must not keep what the strip held.
int32_t readAsciiBilevel(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    std::memset(strip, 0, static_cast<size_t>(flt::pixelBytes(state.width, 1)));
    const pnm::AsciiBitsLoop takeBits = pnm::sampleLoops().asciiBits;
    pnm::BilevelRow row{.strip = strip, .done = 0, .text = pnm::BilevelText()};
    while (row.done < state.width) {
        const int32_t got = kernelReadFile(file, line, state.width - row.done);
        if (got <= 0) break;
        takeBits(row, line, got);
    }
    return row.done;
}

// In PBM a set bit is black, palette entry 0: memory holds the complement.
int32_t readBinaryBilevel(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    if (kernelReadFile(file, line, state.fileLineSize) != state.fileLineSize) return 0;
    mapBytesInBlocks(strip, line, state.fileLineSize,
                     [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
    return state.width;
}

// Byte samples go straight into the strip; two-byte samples, most significant byte first, are
// scaled from the line buffer.
int32_t readBinarySamples(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    if (state.maxValue <= pnm::kMaxByteSample) {
        const int32_t got = kernelReadFile(file, strip, state.fileLineSize);
        return got == state.fileLineSize ? state.width : 0;
    }
    if (kernelReadFile(file, line, state.fileLineSize) != state.fileLineSize) return 0;
    pnm::sampleLoops().deepSamples(strip, line, state.fileLineSize / 2,
                                   static_cast<uint32_t>(state.maxValue));
    return state.width;
}

// The decimal samples of an ASCII grayscale or colour row, each ended by a separator.
int32_t readAsciiSamples(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    std::memset(strip, 0, static_cast<size_t>(state.memLineSize));
    const int32_t width = state.width;
    const int32_t samplesPerPixel = pnm::kVariants[state.pnmType].samplesPerPixel;
    const bool wide = state.maxValue > pnm::kMaxByteSample;
    // Byte files are not scaled; their scaler is never used.
    const auto scaleTo = static_cast<uint32_t>(wide ? state.maxValue : pnm::kMaxSample);
    pnm::AsciiRow row{.strip = strip,
                      .samplesDone = 0,
                      .rowSamples = int64_t{width} * samplesPerPixel,
                      .value = 0,
                      .inNumber = false,
                      .wide = wide,
                      .scale = pnm::ByteScaler(scaleTo)};
    const pnm::AsciiSamplesLoop takeSamples = pnm::sampleLoops().asciiSamples;
    // Only whole pixels count as done.
    const auto pixelsOf = [samplesPerPixel](int64_t samples) {
        return static_cast<int32_t>(samples / samplesPerPixel);
    };
    pnm::ChunkEnd end = pnm::ChunkEnd::More;
    while (end == pnm::ChunkEnd::More) {
        // Every sample still to come takes a digit and a separator, so this never reaches past
        // the separator that ends the row.
        const int32_t pixelsDone = pixelsOf(row.samplesDone);
        const auto sampleIndex = static_cast<int32_t>(row.samplesDone % samplesPerPixel);
        const int32_t got =
            kernelReadFile(file, line, (width - pixelsDone) * (samplesPerPixel - sampleIndex));
        if (got <= 0) break;
        end = takeSamples(row, line, got);
    }
    return pixelsOf(row.samplesDone);
}

int32_t readPixels(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    switch (state.pnmType) {
    case pnm::kBilevelAscii: return readAsciiBilevel(file, state, strip, line);
    case pnm::kGrayAscii:
    case pnm::kColorAscii: return readAsciiSamples(file, state, strip, line);
    case pnm::kBilevelBinary: return readBinaryBilevel(file, state, strip, line);
    case pnm::kGrayBinary:
    case pnm::kColorBinary: return readBinarySamples(file, state, strip, line);
    default: return 0;
    }
}

// Byte samples above maxValue become maxValue; deep samples were clamped before scaling. Every
// byte is stored, as vector minimums: a branch a byte on noisy samples mispredicts at half of them.
void clampSamples(const FltCodecState &state, uint8_t *strip) {
    if (pnm::isBilevel(state.pnmType) || state.maxValue >= pnm::kMaxByteSample) return;
    const auto maxValue = static_cast<uint8_t>(state.maxValue);
    const int32_t samples = state.width * pnm::kVariants[state.pnmType].samplesPerPixel;
    mapBytesInBlocks(strip, strip, samples,
                     [maxValue](uint8_t sample) { return std::min(sample, maxValue); });
}

}  // namespace

int32_t pnmReadRows(int32_t file, FltCodecState *state, uint8_t *strip, uint8_t *line,
                    int32_t /*rowsTarget*/) {
    if (state->width <= 0) return FLT_SUCCESS;
    if (readPixels(file, *state, strip, line) != state->width) return FLT_ERR_FILE_READ;
    clampSamples(*state, strip);
    return FLT_SUCCESS;
}
