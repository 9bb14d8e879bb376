// Decodes the next row of pixel data into the host's row layout, reading strictly forward.
#include <cstdint>
#include <cstring>
#include <limits>

#include "filter/row_size.h"
#include "host/kernel.h"
#include "pnm/byte_class.h"
#include "pnm/codec.h"
#include "pnm/sample_scale.h"
#include "pnm/variants.h"

namespace {

using pnm::ByteClass;

// A P1 "0" is white, which is palette entry 1.
void storeBilevelPixel(uint8_t *strip, int32_t pixel, bool white) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (pixel & 7));
    uint8_t &byte = strip[pixel >> 3];
    byte = white ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Each read asks for the pixel characters still missing, so it never takes a byte of the next row.
// The pixels are set bit by bit, so their bytes are cleared first: the bits after the last pixel
// must not keep what the strip held.
int32_t readAsciiBilevel(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    std::memset(strip, 0, static_cast<size_t>(flt::pixelBytes(state.width, 1)));
    int32_t done = 0;
    while (done < state.width) {
        const int32_t got = kernelReadFile(file, line, state.width - done);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            if (line[i] == '0' || line[i] == '1') storeBilevelPixel(strip, done++, line[i] == '0');
        }
    }
    return done;
}

// In PBM a set bit is black, palette entry 0: memory holds the complement.
int32_t readBinaryBilevel(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    if (kernelReadFile(file, line, state.fileLineSize) != state.fileLineSize) return 0;
    for (int32_t i = 0; i < state.fileLineSize; ++i) strip[i] = static_cast<uint8_t>(~line[i]);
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
    const int32_t samples = state.fileLineSize / 2;
    if (state.maxValue == pnm::kMaxSample) {
        for (int32_t i = 0; i < samples; ++i) {
            strip[i] = pnm::scaleFrom16Bits(uint32_t{line[2 * i]} << 8 | line[2 * i + 1]);
        }
        return state.width;
    }
    const pnm::ByteScaler scale(static_cast<uint32_t>(state.maxValue));
    for (int32_t i = 0; i < samples; ++i) {
        strip[i] = scale(uint32_t{line[2 * i]} << 8 | line[2 * i + 1]);
    }
    return state.width;
}

// The decimal samples of an ASCII grayscale or colour row, each ended by a separator. The state of
// the number being read lives in locals: stores into the strip may alias anything a member holds,
// which would reload it for every byte.
int32_t readAsciiSamples(int32_t file, const FltCodecState &state, uint8_t *strip, uint8_t *line) {
    std::memset(strip, 0, static_cast<size_t>(state.memLineSize));
    const int32_t width = state.width;
    const int32_t samplesPerPixel = pnm::kVariants[state.pnmType].samplesPerPixel;
    const int64_t rowSamples = int64_t{width} * samplesPerPixel;
    const bool wide = state.maxValue > pnm::kMaxByteSample;
    // Byte files are not scaled; their scaler is never used.
    const pnm::ByteScaler scale(static_cast<uint32_t>(wide ? state.maxValue : pnm::kMaxSample));

    int64_t samplesDone = 0;
    uint64_t value = 0;
    bool inNumber = false;
    // Only whole pixels count as done.
    const auto pixelsOf = [samplesPerPixel](int64_t samples) {
        return static_cast<int32_t>(samples / samplesPerPixel);
    };
    while (samplesDone < rowSamples) {
        // Every sample still to come takes a digit and a separator, so this never reaches past
        // the separator that ends the row.
        const int32_t pixelsDone = pixelsOf(samplesDone);
        const auto sampleIndex = static_cast<int32_t>(samplesDone % samplesPerPixel);
        const int32_t got =
            kernelReadFile(file, line, (width - pixelsDone) * (samplesPerPixel - sampleIndex));
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            const uint8_t byte = line[i];
            const uint32_t digit = byte - uint32_t{'0'};
            if (digit < 10) {
                value = value * 10 + digit;
                // A deep sample is kept whole until it is scaled; past 32 bits it is no sample.
                if (wide && value > std::numeric_limits<uint32_t>::max()) {
                    return pixelsOf(samplesDone);
                }
                inNumber = true;
                continue;
            }
            if (pnm::classOf(byte) != ByteClass::Separator) return pixelsOf(samplesDone);
            if (!inNumber) continue;
            // Byte files keep the low byte of the number, as if each digit wrapped it modulo 256.
            strip[samplesDone] =
                wide ? scale(static_cast<uint32_t>(value)) : static_cast<uint8_t>(value);
            value = 0;
            inNumber = false;
            if (++samplesDone == rowSamples) break;
        }
    }
    return pixelsOf(samplesDone);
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

// Byte samples above maxValue become maxValue; deep samples were clamped before scaling.
void clampSamples(const FltCodecState &state, uint8_t *strip) {
    if (pnm::isBilevel(state.pnmType) || state.maxValue >= pnm::kMaxByteSample) return;
    const auto maxValue = static_cast<uint8_t>(state.maxValue);
    const int32_t samples = state.width * pnm::kVariants[state.pnmType].samplesPerPixel;
    for (int32_t i = 0; i < samples; ++i) {
        if (strip[i] > maxValue) strip[i] = maxValue;
    }
}

}  // namespace

int32_t pnmReadRows(int32_t file, FltCodecState *state, uint8_t *strip, uint8_t *line,
                    int32_t /*rowsTarget*/) {
    if (state->width <= 0) return FLT_SUCCESS;
    if (readPixels(file, *state, strip, line) != state->width) return FLT_ERR_FILE_READ;
    clampSamples(*state, strip);
    return FLT_SUCCESS;
}
