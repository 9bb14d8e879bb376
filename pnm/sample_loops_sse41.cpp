// The row reader's loops 16 bytes at a time, for CPUs with SSE4.1.
#include "pnm/sample_loops.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "pnm/sample_blocks.h"

#define PNM_SSE41 [[gnu::target("sse4.1")]]
// Helpers are always inlined: a vector passed or spilt through the stack need not be aligned
// as the instructions that the target allows would want it (64-bit mingw does not realign).
#define PNM_SSE41_INLINE [[gnu::target("sse4.1"), gnu::always_inline]] inline

namespace pnm {

namespace {

constexpr int kBlock = 16;

PNM_SSE41_INLINE __m128i bytesEqual(__m128i bytes, uint8_t value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
}

PNM_SSE41_INLINE uint32_t maskOf(__m128i flags) {
    return static_cast<uint32_t>(_mm_movemask_epi8(flags));
}

// The block's bytes reversed, for masks whose highest bit is the first byte.
PNM_SSE41_INLINE __m128i reversed(__m128i bytes) {
    return _mm_shuffle_epi8(bytes,
                            _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// All ones where the byte is one of those given.
template <size_t kCount>
PNM_SSE41_INLINE __m128i bytesAmong(__m128i bytes, const std::array<uint8_t, kCount> &among) {
    __m128i found = _mm_setzero_si128();
    for (uint8_t byte : among) found = _mm_or_si128(found, bytesEqual(bytes, byte));
    return found;
}

PNM_SSE41 void asciiBits(BilevelRow &rowInOut, const uint8_t *bytes, int32_t count) {
    // A local copy, which the stores into the strip cannot alias.
    BilevelRow row = rowInOut;
    uint8_t tail[kBlock] = {};
    for (int32_t at = 0; at < count; at += kBlock) {
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const uint8_t *block = bytes + at;
        if (length < kBlock) block = static_cast<const uint8_t *>(std::memcpy(tail, block, length));
        const __m128i v = reversed(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block)));
        const __m128i white = bytesEqual(v, kWhitePixel);
        const uint32_t whiteMask = maskOf(white) << 16;
        const uint32_t pixelMask = maskOf(_mm_or_si128(white, bytesEqual(v, kBlackPixel))) << 16;
        const uint32_t inChunk = ~(~uint32_t{0} >> length);
        const uint32_t starts = maskOf(bytesAmong(v, kCommentStartBytes)) << 16 & inChunk;
        uint32_t shown = inChunk;
        if (starts != 0 || row.text.inComment()) [[unlikely]] {
            const uint32_t ends = maskOf(bytesEqual(v, kCommentEnd)) << 16;
            shown = blocks::outsideComments(row.text, starts, ends, inChunk);
        }
        row.done = blocks::takeBitBlock(row.strip, row.done, pixelMask & shown, whiteMask);
    }
    rowInOut = row;
}

// A byte's digit value and whether it is a digit (all ones) or not (zero).
struct Digits {
    __m128i values, flags;
};

PNM_SSE41_INLINE Digits digitsAt(const uint8_t *at) {
    const __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                                        _mm_set1_epi8(static_cast<char>(kFirstDigit)));
    const __m128i lastValue = _mm_set1_epi8(static_cast<char>(kDigitCount - 1));
    return {values, _mm_cmpeq_epi8(_mm_min_epu8(values, lastValue), values)};
}

PNM_SSE41_INLINE __m128i timesTen(__m128i bytes) {
    const __m128i twice = _mm_add_epi8(bytes, bytes);
    const __m128i four = _mm_add_epi8(twice, twice);
    return _mm_add_epi8(_mm_add_epi8(four, four), twice);
}

// For each byte, the number of up to three digits that ends just before it, modulo 256 as a
// byte file keeps it; and in longRuns a bit for each byte after four digits or more.
PNM_SSE41_INLINE __m128i byteNumbersBefore(const uint8_t *block, uint32_t &longRuns) {
    const Digits one = digitsAt(block - 1), two = digitsAt(block - 2), three = digitsAt(block - 3);
    const __m128i runOfTwo = _mm_and_si128(one.flags, two.flags);
    const __m128i runOfThree = _mm_and_si128(runOfTwo, three.flags);
    longRuns = maskOf(_mm_and_si128(runOfThree, digitsAt(block - 4).flags));
    const __m128i tens = _mm_add_epi8(_mm_and_si128(two.values, runOfTwo),
                                      timesTen(_mm_and_si128(three.values, runOfThree)));
    return _mm_add_epi8(_mm_and_si128(one.values, one.flags), timesTen(tens));
}

template <bool Wide>
PNM_SSE41 ChunkEnd asciiSamplesOf(AsciiRow &rowInOut, const uint8_t *bytes, int32_t count) {
    AsciiRow row = rowInOut;
    ChunkEnd end = ChunkEnd::More;
    const int32_t from = blocks::finishCarried<Wide>(row, bytes, count, end);
    uint8_t room[2 * kBlock] = {};
    uint8_t numbers[kBlock];
    uint64_t lastDigits = 0;
    for (int32_t at = from; from >= 0 && at < count && end == ChunkEnd::More; at += kBlock) {
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const uint8_t *block = blocks::readableBlock(bytes, at, length, kBlock, room);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        const __m128i separator = bytesAmong(v, kSeparatorBytes);
        const blocks::BlockMasks masks = blocks::masksOf(
            maskOf(digitsAt(block).flags), maskOf(separator), length, lastDigits, kBlock);
        uint32_t longRuns = ~uint32_t{0};
        if constexpr (!Wide) {
            const __m128i byteNumbers = byteNumbersBefore(block, longRuns);
            if (blocks::packable(row, masks, longRuns, kBlock)) {
                row.samplesDone +=
                    blocks::packSixteen(row.strip + row.samplesDone, byteNumbers, masks.ends);
                end = masks.bad ? ChunkEnd::Failed : ChunkEnd::More;
                lastDigits = masks.digits;
                continue;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(numbers), byteNumbers);
        }
        end = blocks::takeBlock<Wide, kBlock>(row, masks, lastDigits, longRuns, numbers, block,
                                              bytes, from, at);
        lastDigits = masks.digits;
    }
    if (from >= 0 && end == ChunkEnd::More)
        end = blocks::carryLastNumber<Wide>(row, bytes, from, count);
    if (!Wide) blocks::clearPastSamples(row);
    rowInOut = row;
    return end;
}

PNM_SSE41 ChunkEnd asciiSamples(AsciiRow &row, const uint8_t *bytes, int32_t count) {
    return row.wide ? asciiSamplesOf<true>(row, bytes, count)
                    : asciiSamplesOf<false>(row, bytes, count);
}

// Eight two-byte samples, most significant byte first, as 32-bit lanes.
struct Lanes {
    __m128i low, high;
};

PNM_SSE41_INLINE Lanes loadDeep(const uint8_t *bytes) {
    const __m128i swapped =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)),
                         _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return {_mm_cvtepu16_epi32(swapped), _mm_cvtepu16_epi32(_mm_srli_si128(swapped, 8))};
}

// (v * 255 + 32895) >> 16 is the rounded v * 255 / 65535.
PNM_SSE41_INLINE __m128i scale16Bits(__m128i samples) {
    const __m128i times255 = _mm_sub_epi32(_mm_slli_epi32(samples, 8), samples);
    return _mm_srli_epi32(_mm_add_epi32(times255, _mm_set1_epi32(32895)), 16);
}

// (v * 255 + maxValue / 2) / maxValue for v clamped to maxValue: a float quotient, off by at most
// one (the dividend is below 2^24, so the float holds it exactly), corrected by its remainder.
struct Divider {
    __m128i maxValue, half, maxMinusOne;
    __m128 reciprocal;
};

PNM_SSE41_INLINE __m128i scaleBy(const Divider &d, __m128i samples) {
    const __m128i clamped = _mm_min_epu32(samples, d.maxValue);
    const __m128i dividend =
        _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(clamped, 8), clamped), d.half);
    const __m128i guess = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(dividend), d.reciprocal));
    const __m128i remainder = _mm_sub_epi32(dividend, _mm_mullo_epi32(guess, d.maxValue));
    const __m128i over = _mm_cmpgt_epi32(remainder, d.maxMinusOne);         // -1: one more
    const __m128i under = _mm_cmpgt_epi32(_mm_setzero_si128(), remainder);  // -1: one less
    return _mm_add_epi32(_mm_sub_epi32(guess, over), under);
}

PNM_SSE41 void deepSamples(uint8_t *out, const uint8_t *bytes, int32_t samples, uint32_t maxValue) {
    int32_t i = 0;
    const bool full = maxValue == static_cast<uint32_t>(kMaxSample);
    const auto m = static_cast<int32_t>(maxValue);
    const Divider divider{_mm_set1_epi32(m), _mm_set1_epi32(m / 2), _mm_set1_epi32(m - 1),
                          _mm_set1_ps(1.0f / static_cast<float>(maxValue))};
    for (; i + kBlock <= samples; i += kBlock) {
        __m128i scaled[4];
        for (int half = 0; half < 2; ++half) {
            const Lanes lanes = loadDeep(bytes + 2 * i + kBlock * half);
            scaled[2 * half] = full ? scale16Bits(lanes.low) : scaleBy(divider, lanes.low);
            scaled[2 * half + 1] = full ? scale16Bits(lanes.high) : scaleBy(divider, lanes.high);
        }
        const __m128i packed = _mm_packus_epi16(_mm_packus_epi32(scaled[0], scaled[1]),
                                                _mm_packus_epi32(scaled[2], scaled[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packed);
    }
    blocks::deepSampleTail(out + i, bytes + 2 * i, samples - i, maxValue);
}

const SampleLoops kLoops = {asciiBits, asciiSamples, deepSamples};

}  // namespace

const SampleLoops *const kSse41Loops = &kLoops;

}  // namespace pnm

#else

namespace pnm {
const SampleLoops *const kSse41Loops = nullptr;
}

#endif
