// The row reader's loops 32 bytes at a time, for CPUs with AVX2.
#include "pnm/sample_loops.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "pnm/sample_blocks.h"

// The attribute is set per function, so AVX2 instructions stay out of functions without it. Code
// marked with it may run only on a CPU that has AVX2, which is why it is reached through the table
// that sampleLoopsOf returns for that level.
#define PNM_AVX2 [[gnu::target("avx2")]]
// Helpers are always inlined: a vector passed or spilt through the stack need not be aligned
// as the instructions that the target allows would want it (64-bit mingw does not realign).
#define PNM_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace pnm {

namespace {

constexpr int kBlock = 32;

PNM_AVX2_INLINE __m256i bytesEqual(__m256i bytes, uint8_t value) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
}

// Bit i is the top bit of byte i, so the flags must be all ones or zero per byte. The cast to
// unsigned keeps a set bit 31 from spreading when a mask is widened to 64 bits.
PNM_AVX2_INLINE uint32_t maskOf(__m256i flags) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(flags));
}

// The block's bytes reversed, for masks whose highest bit is the first byte.
PNM_AVX2_INLINE __m256i reversed(__m256i bytes) {
    // The byte shuffle works within each 128-bit half, so the halves trade places first (0x4E
    // picks quadwords 2, 3, 0, 1) and each is then reversed in itself.
    const __m256i halvesSwapped = _mm256_permute4x64_epi64(bytes, 0x4E);
    return _mm256_shuffle_epi8(halvesSwapped, _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                               5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                                               10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// A short block is copied into tail, which must hold kBlock bytes, because the load reads 32 bytes
// whatever the length. The caller has to mask off what lies past length.
PNM_AVX2_INLINE __m256i loadBlock(const uint8_t *bytes, int32_t length, uint8_t *tail) {
    if (length < kBlock) bytes = static_cast<const uint8_t *>(std::memcpy(tail, bytes, length));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

// All ones where the byte is one of those given.
template <size_t kCount>
PNM_AVX2_INLINE __m256i bytesAmong(__m256i bytes, const std::array<uint8_t, kCount> &among) {
    __m256i found = _mm256_setzero_si256();
    for (uint8_t byte : among) {
        found = _mm256_or_si256(found, bytesEqual(bytes, byte));
    }
    return found;
}

PNM_AVX2 void asciiBits(BilevelRow &rowInOut, const uint8_t *bytes, int32_t count) {
    // A local copy, which the stores into the strip cannot alias.
    BilevelRow row = rowInOut;
    uint8_t tail[kBlock] = {};
    for (int32_t at = 0; at < count; at += kBlock) {
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const __m256i v = reversed(loadBlock(bytes + at, length, tail));
        const __m256i white = bytesEqual(v, kWhitePixel);
        const uint32_t whiteMask = maskOf(white);
        const uint32_t pixelMask = maskOf(_mm256_or_si256(white, bytesEqual(v, kBlackPixel)));
        // The first byte is the highest bit, so a length of 3 gives 0xE0000000. A full block is
        // handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t inChunk = length == kBlock ? ~uint32_t{0} : ~(~uint32_t{0} >> length);
        const uint32_t starts = maskOf(bytesAmong(v, kCommentStartBytes)) & inChunk;
        uint32_t shown = inChunk;
        // Comments cost extra work only in a block where one may start or into which one runs;
        // otherwise every byte of the chunk counts.
        if (starts != 0 || row.text.inComment()) [[unlikely]] {
            const uint32_t ends = maskOf(bytesEqual(v, kCommentEnd));
            shown = blocks::outsideComments(row.text, starts, ends, inChunk);
        }
        row.done = blocks::takeBitBlock(row.strip, row.done, pixelMask & shown, whiteMask);
    }
    // Writing the copy back hands the pixel count and the comment state to the next chunk.
    rowInOut = row;
}

// A byte's digit value and whether it is a digit (all ones) or not (zero).
struct Digits {
    __m256i values, flags;
};

PNM_AVX2_INLINE Digits digitsAt(const uint8_t *at) {
    const __m256i values =
        _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
                        _mm256_set1_epi8(static_cast<char>(kFirstDigit)));
    const __m256i lastValue = _mm256_set1_epi8(static_cast<char>(kDigitCount - 1));
    // AVX2 has no unsigned byte comparison, so a value is a digit when its minimum with 9 is
    // itself. Bytes below the first digit wrap to large values: a space becomes 240 and fails the
    // test.
    return {values, _mm256_cmpeq_epi8(_mm256_min_epu8(values, lastValue), values)};
}

// AVX2 has no byte multiplication, so this adds 8x and 2x. Overflow wraps as byteNumbersBefore
// wants: 30 gives 300 - 256 = 44.
PNM_AVX2_INLINE __m256i timesTen(__m256i bytes) {
    const __m256i twice = _mm256_add_epi8(bytes, bytes);
    const __m256i four = _mm256_add_epi8(twice, twice);
    return _mm256_add_epi8(_mm256_add_epi8(four, four), twice);
}

// For each byte, the number of up to three digits that ends just before it, modulo 256 as a
// byte file keeps it; and in longRuns a bit for each byte after four digits or more.
PNM_AVX2_INLINE __m256i byteNumbersBefore(const uint8_t *block, uint32_t &longRuns) {
    // Loading at one, two and three bytes back lines up each byte with the digits before it, so
    // four bytes ahead of block must be readable. A digit counts only if those nearer are digits
    // too. After "255" the tens are 5 + 2 * 10 = 25, and 25 * 10 + 5 = 255.
    const Digits one = digitsAt(block - 1), two = digitsAt(block - 2), three = digitsAt(block - 3);
    const __m256i runOfTwo = _mm256_and_si256(one.flags, two.flags);
    const __m256i runOfThree = _mm256_and_si256(runOfTwo, three.flags);
    // The sum covers only the last three digits: after "1234" it holds 234, while 1234 modulo 256
    // is 210. Such numbers must therefore be recognised and read another way.
    longRuns = maskOf(_mm256_and_si256(runOfThree, digitsAt(block - 4).flags));
    const __m256i tens = _mm256_add_epi8(_mm256_and_si256(two.values, runOfTwo),
                                         timesTen(_mm256_and_si256(three.values, runOfThree)));
    return _mm256_add_epi8(_mm256_and_si256(one.values, one.flags), timesTen(tens));
}

template <bool Wide>
PNM_AVX2 ChunkEnd asciiSamplesOf(AsciiRow &rowInOut, const uint8_t *bytes, int32_t count) {
    AsciiRow row = rowInOut;
    ChunkEnd end = ChunkEnd::More;
    // A number left open by the previous chunk is finished first. A negative result skips both the
    // block loop and the final carry, so end is returned as set here.
    const int32_t from = blocks::finishCarried<Wide>(row, bytes, count, end);
    uint8_t room[2 * kBlock] = {};
    uint8_t numbers[kBlock];
    // The previous block's digits are needed to see that a separator in a block's first byte ends
    // a number whose last digit was the byte before it.
    uint64_t lastDigits = 0;
    for (int32_t at = from; from >= 0 && at < count && end == ChunkEnd::More; at += kBlock) {
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const uint8_t *block = blocks::readableBlock(bytes, at, length, kBlock, room);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
        const __m256i separator = bytesAmong(v, kSeparatorBytes);
        const blocks::BlockMasks masks = blocks::masksOf(
            maskOf(digitsAt(block).flags), maskOf(separator), length, lastDigits, kBlock);
        // All ones marks every number as long, since wide samples never fill numbers.
        uint32_t longRuns = ~uint32_t{0};
        if constexpr (!Wide) {
            const __m256i byteNumbers = byteNumbersBefore(block, longRuns);
            if (blocks::packable(row, masks, longRuns, kBlock)) {
                uint8_t *const out = row.strip + row.samplesDone;
                // Each half yields as many samples as numbers end in it, so the second half is
                // written right behind the first. With 5 and 4 ends, it starts at out + 5 and
                // samplesDone grows by 9.
                const int32_t low = blocks::packSixteen(out, _mm256_castsi256_si128(byteNumbers),
                                                        static_cast<uint32_t>(masks.ends));
                row.samplesDone +=
                    low + blocks::packSixteen(out + low, _mm256_extracti128_si256(byteNumbers, 1),
                                              static_cast<uint32_t>(masks.ends >> 16));
                end = masks.bad ? ChunkEnd::Failed : ChunkEnd::More;
                // The continue below skips the update at the loop's end, so it has to happen here
                // as well.
                lastDigits = masks.digits;
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(numbers), byteNumbers);
        }
        end = blocks::takeBlock<Wide, kBlock>(row, masks, lastDigits, longRuns, numbers, block,
                                              bytes, from, at);
        lastDigits = masks.digits;
    }
    // A number that reaches the chunk's end may go on in the next one, so it is kept in the row.
    // After RowDone or Failed there is nothing to carry.
    if (from >= 0 && end == ChunkEnd::More)
        end = blocks::carryLastNumber<Wide>(row, bytes, from, count);
    if (!Wide) blocks::clearPastSamples(row);
    rowInOut = row;
    return end;
}

PNM_AVX2 ChunkEnd asciiSamples(AsciiRow &row, const uint8_t *bytes, int32_t count) {
    return row.wide ? asciiSamplesOf<true>(row, bytes, count)
                    : asciiSamplesOf<false>(row, bytes, count);
}

// Sixteen two-byte samples, most significant byte first, as 32-bit lanes.
struct Lanes {
    __m256i low, high;
};

PNM_AVX2_INLINE Lanes loadDeep(const uint8_t *bytes) {
    // Swapping the bytes of each pair turns 0x12, 0x34 into the little-endian word 0x1234.
    // Widening to 32 bits then leaves room for the product with 255; low gets samples 0 to 7 and
    // high 8 to 15.
    const __m256i swapped =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes)),
                            _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                             1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(swapped)),
            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(swapped, 1))};
}

// (v * 255 + 32895) >> 16 is the rounded v * 255 / 65535.
PNM_AVX2_INLINE __m256i scale16Bits(__m256i samples) {
    // 256v - v stands in for a multiplication. The rounding turns between 128, whose sum 65535
    // shifts to 0, and 129, whose sum 65790 shifts to 1; 65535 gives 255.
    const __m256i times255 = _mm256_sub_epi32(_mm256_slli_epi32(samples, 8), samples);
    return _mm256_srli_epi32(_mm256_add_epi32(times255, _mm256_set1_epi32(32895)), 16);
}

// (v * 255 + maxValue / 2) / maxValue for v clamped to maxValue: a float quotient, off by at most
// one (the dividend is below 2^24, so the float holds it exactly), corrected by its remainder.
struct Divider {
    __m256i maxValue, half, maxMinusOne;
    __m256 reciprocal;
};

PNM_AVX2_INLINE __m256i scaleBy(const Divider &d, __m256i samples) {
    const __m256i clamped = _mm256_min_epu32(samples, d.maxValue);
    const __m256i dividend =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(clamped, 8), clamped), d.half);
    const __m256i guess =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(dividend), d.reciprocal));
    const __m256i remainder = _mm256_sub_epi32(dividend, _mm256_mullo_epi32(guess, d.maxValue));
    // Only "greater than" is available, so a remainder of at least maxValue is tested against
    // maxValue - 1. True lanes are -1: subtracting over adds one, adding under takes one off. For
    // sample 500 of 1000 the dividend is 128000; a guess of 127 leaves 1000 and becomes 128, and a
    // guess of 129 leaves -1000 and becomes 128 too.
    const __m256i over = _mm256_cmpgt_epi32(remainder, d.maxMinusOne);
    const __m256i under = _mm256_cmpgt_epi32(_mm256_setzero_si256(), remainder);
    return _mm256_add_epi32(_mm256_sub_epi32(guess, over), under);
}

// Sixteen 32-bit lanes of bytes, in order, as 16 bytes.
PNM_AVX2_INLINE __m128i packBytes(__m256i low, __m256i high) {
    // Packing works within 128-bit halves and interleaves the two inputs, so 0xD8 puts the
    // quadwords back in order as 0, 2, 1, 3. The second pack doubles each half, and 0x08 gathers
    // quadwords 0 and 2 into the low 16 bytes.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

PNM_AVX2 void deepSamples(uint8_t *out, const uint8_t *bytes, int32_t samples, uint32_t maxValue) {
    constexpr int32_t kSamples = kBlock / 2;
    int32_t i = 0;
    // The shift formula holds for this maxValue alone, and there a two-byte sample cannot exceed
    // the maximum, so no clamp is needed.
    const bool full = maxValue == static_cast<uint32_t>(kMaxSample);
    const auto m = static_cast<int32_t>(maxValue);
    const Divider divider{_mm256_set1_epi32(m), _mm256_set1_epi32(m / 2), _mm256_set1_epi32(m - 1),
                          _mm256_set1_ps(1.0f / static_cast<float>(maxValue))};
    for (; i + kSamples <= samples; i += kSamples) {
        const Lanes lanes = loadDeep(bytes + 2 * i);
        const __m256i low = full ? scale16Bits(lanes.low) : scaleBy(divider, lanes.low);
        const __m256i high = full ? scale16Bits(lanes.high) : scaleBy(divider, lanes.high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packBytes(low, high));
    }
    // At most 15 samples remain, too few for a load of 32 bytes.
    blocks::deepSampleTail(out + i, bytes + 2 * i, samples - i, maxValue);
}

const SampleLoops kLoops = {asciiBits, asciiSamples, deepSamples};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern before, so the
// declaration in sample_loops.h is what makes this one visible to the dispatch.
const SampleLoops *const kAvx2Loops = &kLoops;

}  // namespace pnm

#else

namespace pnm {
// With null here, sampleLoopsOf answers a request for AVX2 with the plain loops.
const SampleLoops *const kAvx2Loops = nullptr;
}

#endif
