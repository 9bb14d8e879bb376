// The row reader's loops one byte or one sample at a time: the version every CPU runs, and the
// one the vector versions must match.
#include <algorithm>
#include <cstring>
#include <limits>

#include "pnm/byte_class.h"
#include "pnm/sample_loops.h"
#include "pnm/sample_text.h"
#include "pnm/variants.h"

namespace pnm {

namespace {

// A P1 "0" is white, which is palette entry 1. The strip was cleared, so only white bits are set.
void asciiBits(BilevelRow &row, const uint8_t *bytes, int32_t count) {
    uint8_t *const strip = row.strip;
    int32_t done = row.done;
    BilevelText text = row.text;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (!text.takes(byte)) continue;
        if (byte == kWhitePixel) strip[done >> 3] |= static_cast<uint8_t>(0x80u >> (done & 7));
        ++done;
    }
    row.done = done;
    row.text = text;
}

// The state of the number lives in locals: stores into the strip may alias anything the row
// holds, which would reload it for every byte.
ChunkEnd asciiSamples(AsciiRow &row, const uint8_t *bytes, int32_t count) {
    uint8_t *const strip = row.strip;
    const int64_t rowSamples = row.rowSamples;
    const bool wide = row.wide;
    const ByteScaler scale = row.scale;
    int64_t samplesDone = row.samplesDone;
    uint64_t value = row.value;
    bool inNumber = row.inNumber;
    ChunkEnd end = ChunkEnd::More;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        const uint32_t digit = digitValue(byte);
        if (digit < kDigitCount) {
            value = value * 10 + digit;
            // A deep sample is kept whole until it is scaled; past 32 bits it is no sample.
            if (wide && value > std::numeric_limits<uint32_t>::max()) {
                end = ChunkEnd::Failed;
                break;
            }
            inNumber = true;
            continue;
        }
        if (classOf(byte) != ByteClass::Separator) {
            end = ChunkEnd::Failed;
            break;
        }
        if (!inNumber) continue;
        // Byte files keep the low byte of the number, as if each digit wrapped it modulo 256.
        strip[samplesDone] =
            wide ? scale(static_cast<uint32_t>(value)) : static_cast<uint8_t>(value);
        value = 0;
        inNumber = false;
        if (++samplesDone == rowSamples) {
            end = ChunkEnd::RowDone;
            break;
        }
    }
    row.samplesDone = samplesDone;
    row.value = value;
    row.inNumber = inNumber;
    return end;
}

void deepSamples(uint8_t *out, const uint8_t *bytes, int32_t samples, uint32_t maxValue) {
    if (maxValue == static_cast<uint32_t>(kMaxSample)) {
        for (int32_t i = 0; i < samples; ++i) {
            out[i] = scaleFrom16Bits(uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]);
        }
        return;
    }
    const ByteScaler scale(maxValue);
    for (int32_t i = 0; i < samples; ++i)
        out[i] = scale(uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]);
}

// Each text's four bytes are stored whole, and the next text overwrites those past its length.
// The maximum and the fill live in locals: stores into the line may alias anything.
int64_t sampleTexts(uint8_t *line, const uint8_t *samples, int64_t count, uint8_t &rowMax) {
    uint8_t most = rowMax;
    int64_t fill = 0;
    for (int64_t i = 0; i < count; ++i) {
        const SampleText &text = kSampleTexts[samples[i]];
        most = std::max(most, samples[i]);
        std::memcpy(line + fill, text.bytes, sizeof text.bytes);
        fill += text.length;
    }
    rowMax = most;
    return fill;
}

}  // namespace

const SampleLoops kPlainLoops = {asciiBits, asciiSamples, deepSamples, sampleTexts};

}  // namespace pnm
