// The row reader's inner loops: ASCII bits, ASCII samples and deep binary samples; and the row
// writer's: the texts of byte samples. Each has a plain version and, on x86, SSE4.1 and AVX2
// versions; the level is chosen once (simd_level.h). Every version reads the same bytes to the
// same samples and stops where the others stop, and writes the same texts.
#ifndef PNMFILTER_PNM_SAMPLE_LOOPS_H
#define PNMFILTER_PNM_SAMPLE_LOOPS_H

#include <cstdint>

#include "pnm/byte_class.h"
#include "pnm/sample_scale.h"
#include "pnm/simd_level.h"

namespace pnm {

// A row of ASCII samples being read chunk by chunk: the number in progress is carried from one
// chunk into the next, so the reads stay sized by what the row lacks.
struct AsciiRow {
    uint8_t *strip;
    int64_t samplesDone;
    int64_t rowSamples;
    uint64_t value;  // the digits of the number in progress
    bool inNumber;
    bool wide;         // deep samples, kept whole until they are scaled
    ByteScaler scale;  // used only when wide
};

enum class ChunkEnd : uint8_t {
    More,     // every byte taken, the row still lacks samples
    RowDone,  // the row's last sample ended
    Failed,   // a byte that may not stand between samples, or a deep sample past 32 bits
};

// A P1 row being read chunk by chunk; a comment may run from one chunk into the next.
struct BilevelRow {
    uint8_t *strip;
    int32_t done;  // the pixels read so far
    BilevelText text;
};

// Sets a bit for each "0" (white) among the chunk's pixels, as BilevelText reads them.
using AsciiBitsLoop = void (*)(BilevelRow &row, const uint8_t *bytes, int32_t count);
using AsciiSamplesLoop = ChunkEnd (*)(AsciiRow &row, const uint8_t *bytes, int32_t count);
// Two-byte samples, most significant byte first, clamped to maxValue (above 255) and scaled.
using DeepSamplesLoop = void (*)(uint8_t *out, const uint8_t *bytes, int32_t samples,
                                 uint32_t maxValue);

// The texts of count byte samples (sample_text.h), one after the other from line on, where
// 4 * count bytes are free; bytes past the texts may be written up to that bound. Raises rowMax
// to the largest sample and returns the bytes of the texts.
using SampleTextsLoop = int64_t (*)(uint8_t *line, const uint8_t *samples, int64_t count,
                                    uint8_t &rowMax);

struct SampleLoops {
    AsciiBitsLoop asciiBits;
    AsciiSamplesLoop asciiSamples;
    DeepSamplesLoop deepSamples;
    SampleTextsLoop sampleTexts;
};

const SampleLoops &sampleLoopsOf(SimdLevel level);
// The loops of the level in use: the chosen one (simd_level.h) unless a test chose another.
const SampleLoops &sampleLoops();
// For tests and fuzzers, which run every level over the same input: later rows take this level,
// which must be at most the best one.
void useSimdLevel(SimdLevel level);

// The versions behind the dispatch; those of a level the build cannot make are null.
extern const SampleLoops kPlainLoops;
extern const SampleLoops *const kSse41Loops;
extern const SampleLoops *const kAvx2Loops;

}  // namespace pnm

#endif
