// The row reader's loops 16 bytes at a time, for CPUs with SSE4.1: the vector operations of the
// level, over which sample_loops_generic.h writes the loops.
#include "pnm/sample_loops.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "pnm/sample_blocks.h"

#define PNM_LEVEL [[gnu::target("sse4.1")]]
// Helpers are always inlined: a vector passed or spilt through the stack need not be aligned
// as the instructions that the target allows would want it (64-bit mingw does not realign).
#define PNM_LEVEL_INLINE [[gnu::target("sse4.1"), gnu::always_inline]] inline

namespace pnm {

namespace {

struct Sse41 {
    using Vec = __m128i;
    using Floats = __m128;
    // Eight two-byte samples, most significant byte first, as 32-bit lanes.
    struct Lanes {
        Vec low, high;
    };
    static constexpr int32_t kBlock = 16;

    PNM_LEVEL_INLINE static Vec load(const uint8_t *at) {
        return _mm_loadu_si128(reinterpret_cast<const Vec *>(at));
    }
    PNM_LEVEL_INLINE static void store(uint8_t *at, Vec v) {
        _mm_storeu_si128(reinterpret_cast<Vec *>(at), v);
    }
    PNM_LEVEL_INLINE static Vec zero() { return _mm_setzero_si128(); }
    PNM_LEVEL_INLINE static Vec set8(uint8_t value) {
        return _mm_set1_epi8(static_cast<char>(value));
    }
    PNM_LEVEL_INLINE static Vec set32(int32_t value) { return _mm_set1_epi32(value); }
    PNM_LEVEL_INLINE static Floats setFloats(float value) { return _mm_set1_ps(value); }
    PNM_LEVEL_INLINE static Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
    PNM_LEVEL_INLINE static Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
    PNM_LEVEL_INLINE static Vec equal8(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    PNM_LEVEL_INLINE static Vec add8(Vec a, Vec b) { return _mm_add_epi8(a, b); }
    PNM_LEVEL_INLINE static Vec sub8(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
    PNM_LEVEL_INLINE static Vec minU8(Vec a, Vec b) { return _mm_min_epu8(a, b); }
    // Sixteen bytes in every half a shuffle looks up within.
    PNM_LEVEL_INLINE static Vec table(const std::array<uint8_t, 16> &bytes) {
        return _mm_loadu_si128(reinterpret_cast<const Vec *>(bytes.data()));
    }
    // The table's byte at each index from 0 to 15.
    PNM_LEVEL_INLINE static Vec lookup(Vec table, Vec indices) {
        return _mm_shuffle_epi8(table, indices);
    }
    // Each byte's high half, in the 16-bit lanes' way: the bits shifted in are masked off after.
    PNM_LEVEL_INLINE static Vec shiftRight4(Vec v) { return _mm_srli_epi16(v, 4); }
    PNM_LEVEL_INLINE static uint32_t mask(Vec flags) {
        return static_cast<uint32_t>(_mm_movemask_epi8(flags));
    }
    // The block's bytes reversed, for masks whose highest bit is the first byte.
    PNM_LEVEL_INLINE static Vec reversed(Vec bytes) {
        return _mm_shuffle_epi8(
            bytes, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    }
    PNM_LEVEL_INLINE static int32_t packNumbers(uint8_t *out, Vec numbers, uint64_t ends) {
        return blocks::packSixteen(out, numbers, static_cast<uint32_t>(ends));
    }

    // Eight two-byte samples, most significant byte first, as 16-bit lanes.
    PNM_LEVEL_INLINE static Vec loadWords(const uint8_t *bytes) {
        return _mm_shuffle_epi8(
            load(bytes), _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    }
    PNM_LEVEL_INLINE static Lanes loadDeep(const uint8_t *bytes) {
        const Vec swapped = loadWords(bytes);
        return {_mm_cvtepu16_epi32(swapped), _mm_cvtepu16_epi32(_mm_srli_si128(swapped, 8))};
    }
    PNM_LEVEL_INLINE static Vec set16(int16_t value) { return _mm_set1_epi16(value); }
    PNM_LEVEL_INLINE static Vec addSaturateU16(Vec a, Vec b) { return _mm_adds_epu16(a, b); }
    PNM_LEVEL_INLINE static Vec multiplyHighU16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
    PNM_LEVEL_INLINE static Vec shiftRight8x16(Vec v) { return _mm_srli_epi16(v, 8); }
    // Two Vecs of 16-bit lanes of bytes, in order, as 16 bytes.
    PNM_LEVEL_INLINE static void storeWordsAsBytes(uint8_t *out, Vec first, Vec second) {
        store(out, _mm_packus_epi16(first, second));
    }
    PNM_LEVEL_INLINE static Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    PNM_LEVEL_INLINE static Vec sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
    PNM_LEVEL_INLINE static Vec shiftLeft8(Vec v) { return _mm_slli_epi32(v, 8); }
    PNM_LEVEL_INLINE static Vec minU32(Vec a, Vec b) { return _mm_min_epu32(a, b); }
    PNM_LEVEL_INLINE static Vec multiply32(Vec a, Vec b) { return _mm_mullo_epi32(a, b); }
    PNM_LEVEL_INLINE static Vec greater32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
    PNM_LEVEL_INLINE static Floats toFloats(Vec v) { return _mm_cvtepi32_ps(v); }
    PNM_LEVEL_INLINE static Floats multiply(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    PNM_LEVEL_INLINE static Vec truncate(Floats v) { return _mm_cvttps_epi32(v); }
    // Four Vecs of 32-bit lanes of bytes, in order, as 16 bytes.
    PNM_LEVEL_INLINE static void storeSixteenBytes(uint8_t *out, const Vec *scaled) {
        store(out, _mm_packus_epi16(_mm_packus_epi32(scaled[0], scaled[1]),
                                    _mm_packus_epi32(scaled[2], scaled[3])));
    }
};

#include "pnm/sample_loops_generic.h"

}  // namespace

const SampleLoops *const kSse41Loops = &kLoopsAt<Sse41>;

}  // namespace pnm

#else

namespace pnm {
const SampleLoops *const kSse41Loops = nullptr;
}

#endif
