// What the vector loops share once a block of bytes is classified into bit masks: bit i for byte i
// of ASCII samples, the bits reversed for P1 pixels. Only x86 builds include this.
#ifndef PNMFILTER_PNM_SAMPLE_BLOCKS_H
#define PNMFILTER_PNM_SAMPLE_BLOCKS_H

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pnm/byte_class.h"
#include "pnm/sample_loops.h"
#include "pnm/sample_text.h"
#include "pnm/variants.h"

// Inlined into the callers, whose target attributes then apply to them too.
#define PNM_BLOCK_INLINE [[gnu::always_inline]] inline

namespace pnm::blocks {

PNM_BLOCK_INLINE int lowestBit(uint64_t mask) { return __builtin_ctzll(mask); }

// The digits given, added to the number in progress; false once a deep sample passes 32 bits.
template <bool Wide>
PNM_BLOCK_INLINE bool addDigits(AsciiRow &row, const uint8_t *digits, int count) {
    for (int i = 0; i < count; ++i) {
        row.value = row.value * 10 + digitValue(digits[i]);
        if (Wide && row.value > std::numeric_limits<uint32_t>::max()) return false;
    }
    return true;
}

// True when the sample was the row's last.
template <bool Wide>
PNM_BLOCK_INLINE bool storeSample(AsciiRow &row, uint64_t value) {
    row.strip[row.samplesDone] =
        Wide ? row.scale(static_cast<uint32_t>(value)) : static_cast<uint8_t>(value);
    return ++row.samplesDone == row.rowSamples;
}

PNM_BLOCK_INLINE bool isDigit(uint8_t byte) { return digitValue(byte) < kDigitCount; }

// A number carried in from the chunk before ends among the chunk's first bytes, or takes them
// all. Returns where the vector loop starts, or -1 when the chunk ended with end set.
template <bool Wide>
PNM_BLOCK_INLINE int32_t finishCarried(AsciiRow &row, const uint8_t *bytes, int32_t count,
                                       ChunkEnd &end) {
    if (!row.inNumber) return 0;
    int32_t i = 0;
    while (i < count && isDigit(bytes[i])) ++i;
    if (!addDigits<Wide>(row, bytes, i)) {
        end = ChunkEnd::Failed;
        return -1;
    }
    if (i == count) {
        end = ChunkEnd::More;
        return -1;
    }
    if (classOf(bytes[i]) != ByteClass::Separator) {
        end = ChunkEnd::Failed;
        return -1;
    }
    const uint64_t value = row.value;
    row.value = 0;
    row.inNumber = false;
    if (storeSample<Wide>(row, value)) {
        end = ChunkEnd::RowDone;
        return -1;
    }
    return i + 1;
}

// The number of one to four digits that ends before at[0], with four readable bytes before it: a
// little-endian word of its digits, the bytes before them masked off, pairs combined in place.
PNM_BLOCK_INLINE uint32_t shortNumber(const uint8_t *at, int length) {
    uint32_t word;
    std::memcpy(&word, at - 4, sizeof word);
    const uint32_t digits = ~uint32_t{0} << (8 * (4 - length));
    word = (word & digits) - (kFirstDigit * 0x01010101u & digits);
    const uint32_t pairs = (word * 10 + (word >> 8)) & 0x00FF00FFu;
    return (pairs & 0xFFFFu) * 100 + (pairs >> 16);
}

// The number whose digits run back from bytes[end - 1] to the chunk's first after from.
template <bool Wide>
PNM_BLOCK_INLINE bool longNumber(AsciiRow &row, const uint8_t *bytes, int32_t from, int32_t end,
                                 uint64_t &value) {
    int32_t start = end;
    while (start > from && isDigit(bytes[start - 1])) --start;
    const bool fits = addDigits<Wide>(row, bytes + start, end - start);
    value = row.value;
    row.value = 0;
    return fits;
}

// Takes the samples that end in one block: ends has a bit for each separator after a digit, and
// window the digits of the block before in its low blockSize bits and the block's above them.
// block is where the block's bytes are read, with four readable bytes before it; bytes + at is
// where they are in the chunk, which holds them from from on.
template <bool Wide, int kBlockSize>
PNM_BLOCK_INLINE ChunkEnd takeEnds(AsciiRow &row, uint64_t ends, uint64_t window,
                                   const uint8_t *block, const uint8_t *bytes, int32_t from,
                                   int32_t at) {
    while (ends != 0) {
        const int end = lowestBit(ends);
        ends &= ends - 1;
        // The digits just below the end, counted as the leading ones of the window shifted up.
        const int length = __builtin_clzll(~(window << (64 - kBlockSize - end)));
        uint64_t value;
        if (length <= 4) [[likely]] {
            value = shortNumber(block + end, length);
        } else if (!longNumber<Wide>(row, bytes, from, at + end, value)) {
            return ChunkEnd::Failed;
        }
        if (storeSample<Wide>(row, value)) return ChunkEnd::RowDone;
    }
    return ChunkEnd::More;
}

// The same for a byte file whose numbers in the block have at most three digits, each already
// worked out at the place of the separator that ends it.
PNM_BLOCK_INLINE ChunkEnd takeByteEnds(AsciiRow &row, uint64_t ends, const uint8_t *numbers) {
    while (ends != 0) {
        const int end = lowestBit(ends);
        ends &= ends - 1;
        if (storeSample<false>(row, numbers[end])) return ChunkEnd::RowDone;
    }
    return ChunkEnd::More;
}

// Where a block's bytes can be read with the four bytes before them: in the chunk, or for a
// block near its start or at its end, in a copy made in room (a block and room for it before).
PNM_BLOCK_INLINE const uint8_t *readableBlock(const uint8_t *bytes, int32_t at, int32_t length,
                                              int32_t blockSize, uint8_t *room) {
    if (at >= 4 && length == blockSize) return bytes + at;
    const int32_t before = at < 4 ? at : 4;
    std::memcpy(room + blockSize - before, bytes + at - before,
                static_cast<size_t>(length + before));
    return room + blockSize;
}

// A block's classes as bit masks, up to its first bad byte.
struct BlockMasks {
    uint64_t digits;
    uint64_t ends;  // a separator after a digit
    bool bad;
};

PNM_BLOCK_INLINE BlockMasks masksOf(uint64_t digits, uint64_t separators, int32_t length,
                                    uint64_t lastDigits, int blockSize) {
    const uint64_t inChunk = (uint64_t{1} << length) - 1;
    digits &= inChunk;
    separators &= inChunk;
    const uint64_t bad = inChunk & ~(digits | separators);
    if (bad != 0) {
        const uint64_t beforeBad = (uint64_t{1} << lowestBit(bad)) - 1;
        digits &= beforeBad;
        separators &= beforeBad;
    }
    return {digits, separators & (digits << 1 | lastDigits >> (blockSize - 1)), bad != 0};
}

// Takes a block's samples, from the numbers worked out in vectors when the file is a byte file
// and none of the block's numbers is longer than three digits.
template <bool Wide, int kBlockSize>
PNM_BLOCK_INLINE ChunkEnd takeBlock(AsciiRow &row, const BlockMasks &masks, uint64_t lastDigits,
                                    uint64_t longRuns, const uint8_t *numbers, const uint8_t *block,
                                    const uint8_t *bytes, int32_t from, int32_t at) {
    ChunkEnd end = ChunkEnd::More;
    if (!Wide && (longRuns & masks.ends) == 0) {
        end = takeByteEnds(row, masks.ends, numbers);
    } else {
        end = takeEnds<Wide, kBlockSize>(row, masks.ends, lastDigits | masks.digits << kBlockSize,
                                         block, bytes, from, at);
    }
    return end == ChunkEnd::More && masks.bad ? ChunkEnd::Failed : end;
}

// For each byte of flags, the places of its set bits in order: the shuffle that packs the samples
// of eight bytes to the front.
constexpr std::array<std::array<uint8_t, 8>, 256> makePackPlaces() {
    std::array<std::array<uint8_t, 8>, 256> places{};
    for (int flags = 0; flags < 256; ++flags) {
        int kept = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (flags >> bit & 1) places[flags][kept++] = static_cast<uint8_t>(bit);
        }
    }
    return places;
}

constexpr std::array<uint8_t, 256> makePackCounts() {
    std::array<uint8_t, 256> counts{};
    for (int flags = 0; flags < 256; ++flags) {
        counts[flags] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(flags)));
    }
    return counts;
}

inline constexpr std::array<std::array<uint8_t, 8>, 256> kPackPlaces = makePackPlaces();
inline constexpr std::array<uint8_t, 256> kPackCounts = makePackCounts();

// Both vector levels have SSE4.1.
#define PNM_PACK_INLINE [[gnu::target("sse4.1"), gnu::always_inline]] inline

// Stores the numbers of sixteen bytes whose bits are set in ends, in order, at out, and may write
// eight bytes past them. Returns how many it stored.
PNM_PACK_INLINE int32_t packSixteen(uint8_t *out, __m128i numbers, uint32_t ends) {
    const uint32_t low = ends & 0xFF;
    const uint32_t high = ends >> 8 & 0xFF;
    const __m128i lowPlaces =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPackPlaces[low].data()));
    const __m128i highPlaces =
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPackPlaces[high].data())),
                     _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(numbers, lowPlaces));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + kPackCounts[low]),
                     _mm_shuffle_epi8(numbers, highPlaces));
    return kPackCounts[low] + kPackCounts[high];
}

// Whether a block of a byte file may be packed: none of its numbers is longer than three digits,
// and the row holds the block's samples, the eight bytes written past them, and more samples
// after them, so that the row does not end in the block.
PNM_BLOCK_INLINE bool packable(const AsciiRow &row, const BlockMasks &masks, uint64_t longRuns,
                               int blockSize) {
    return (longRuns & masks.ends) == 0 && row.samplesDone + blockSize + 8 < row.rowSamples;
}

// Packing writes past the samples; until the next samples come there, those bytes are clear, as
// every byte of the row that no sample reached.
PNM_BLOCK_INLINE void clearPastSamples(const AsciiRow &row) {
    const int64_t left = row.rowSamples - row.samplesDone;
    std::memset(row.strip + row.samplesDone, 0, static_cast<size_t>(left < 8 ? left : 8));
}

// After the last block: a number that runs to the chunk's end is carried into the next.
template <bool Wide>
PNM_BLOCK_INLINE ChunkEnd carryLastNumber(AsciiRow &row, const uint8_t *bytes, int32_t from,
                                          int32_t count) {
    if (count <= from || !isDigit(bytes[count - 1])) return ChunkEnd::More;
    uint64_t value;
    if (!longNumber<Wide>(row, bytes, from, count, value)) return ChunkEnd::Failed;
    row.value = value;
    row.inNumber = true;
    return ChunkEnd::More;
}

// The bytes of a block of P1 bytes (in chunk, masks bit-reversed as below) that no comment hides,
// as BilevelText reads them: a comment start outside a comment opens one, and the next comment
// end closes it, itself hidden. A comment still open at the block's end is carried in text.
PNM_BLOCK_INLINE uint32_t outsideComments(BilevelText &text, uint32_t starts, uint32_t ends,
                                          uint32_t inChunk) {
    bool inComment = text.inComment();
    uint32_t shown = 0;
    uint32_t rest = inChunk;  // the bytes not looked at yet: those after the last bound found
    while (rest != 0) {
        const uint32_t bounds = rest & (inComment ? ends : starts);
        if (bounds == 0) {
            if (!inComment) shown |= rest;
            break;
        }
        const int bound = __builtin_clz(bounds);
        const uint32_t fromBound = ~uint32_t{0} >> bound;
        if (!inComment) shown |= rest & ~fromBound;
        rest &= fromBound >> 1;
        inComment = !inComment;
    }
    text = BilevelText(inComment);
    return shown;
}

// The pixels of a P1 row as they are taken, first pixel highest: every 32 go into the strip at
// once, the rest wait in a word. From the first byte not yet whole the strip's bytes are stored,
// not combined, so the row must have been cleared; a byte left open is read back on the next chunk.
class BitSink {
public:
    PNM_BLOCK_INLINE BitSink(uint8_t *strip, int32_t done)
        : to_(strip + (done >> 3)), open_(done & 7), done_(done) {
        bits_ = open_ != 0 ? to_[0] >> (8 - open_) : 0;
    }

    // count from 1 to 32 pixels, in the low count bits of white.
    PNM_BLOCK_INLINE void append(uint32_t white, int count) {
        bits_ = bits_ << count | white;
        open_ += count;
        done_ += count;
        if (open_ < 32) return;
        open_ -= 32;
        storeBytes(static_cast<uint32_t>(bits_ >> open_), 4);
    }

    // Stores the bits still open and returns the pixels done.
    PNM_BLOCK_INLINE int32_t finish() {
        if (open_ > 0) storeBytes(static_cast<uint32_t>(bits_ << (32 - open_)), (open_ + 7) >> 3);
        return done_;
    }

private:
    PNM_BLOCK_INLINE void storeBytes(uint32_t word, int count) {
        for (int i = 0; i < count; ++i) to_[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
        to_ += 4;
    }

    uint8_t *to_;  // the first byte not yet whole
    int open_;     // the pixels after it, in the low bits of bits_
    int32_t done_;
    uint64_t bits_;
};

// Takes the pixels of one block of P1 bytes. The masks are bit-reversed, bit 31 for the block's
// first byte, so that runs of pixels come out in the strip's order, first pixel highest.
template <int kBlockSize>
PNM_BLOCK_INLINE void takeBitBlock(BitSink &sink, uint32_t pixelMask, uint32_t whiteMask) {
    constexpr uint32_t kWholeBlock = static_cast<uint32_t>(~uint64_t{0} << (32 - kBlockSize));
    if (pixelMask == kWholeBlock) [[likely]] {
        sink.append(whiteMask >> (32 - kBlockSize), kBlockSize);
        return;
    }
    while (pixelMask != 0) {
        const int skip = __builtin_clz(pixelMask);
        const uint32_t rest = ~(pixelMask << skip);
        const int run = rest != 0 ? __builtin_clz(rest) : 32;
        sink.append(static_cast<uint32_t>(uint64_t{whiteMask << skip} >> (32 - run)), run);
        pixelMask = skip + run == 32 ? 0 : pixelMask & (~uint32_t{0} >> (skip + run));
    }
}

// The texts of four samples, each first as four bytes of its hundreds, tens and ones digits and
// a space: for each key (bit s: sample s is 10 or more, bit 4 + s: 100 or more) the shuffle that
// keeps the bytes of their texts, one after the other, and their length.
struct TextShuffle {
    std::array<uint8_t, 16> places;
    uint8_t length;
};

constexpr std::array<TextShuffle, 256> makeTextShuffles() {
    std::array<TextShuffle, 256> shuffles{};
    for (int key = 0; key < 256; ++key) {
        TextShuffle &shuffle = shuffles[key];
        shuffle.places.fill(0x80);  // a byte past the texts: zero
        int fill = 0;
        for (int sample = 0; sample < 4; ++sample) {
            const int tens = key >> sample & 1;
            const int hundreds = tens & key >> (4 + sample);
            for (int byte = 2 - tens - hundreds; byte < 4; ++byte)
                shuffle.places[fill++] = static_cast<uint8_t>(4 * sample + byte);
        }
        shuffle.length = static_cast<uint8_t>(fill);
    }
    return shuffles;
}

inline constexpr std::array<TextShuffle, 256> kTextShuffles = makeTextShuffles();

static_assert(kSampleTexts[0].length == 2 && kSampleTexts[255].length == 4 &&
                  kSampleTexts[255].bytes[3] == ' ',
              "a text is its digits and a space, as the shuffles lay them out");

// The quotient by ten of 16-bit lanes below 1024, as a multiply by 6554 / 65536.
PNM_PACK_INLINE __m128i tenths(__m128i values) {
    return _mm_mulhi_epu16(values, _mm_set1_epi16(6554));
}

// Hundreds, tens and ones digits of eight samples in 16-bit lanes, as three vectors.
struct Digits16 {
    __m128i hundreds, tens, ones;
};

PNM_PACK_INLINE Digits16 digitsOf(__m128i values) {
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i byTen = tenths(values);
    const __m128i hundreds = tenths(byTen);
    return {hundreds, _mm_sub_epi16(byTen, _mm_mullo_epi16(hundreds, ten)),
            _mm_sub_epi16(values, _mm_mullo_epi16(byTen, ten))};
}

// A bit for each sample of value or more.
PNM_PACK_INLINE uint32_t atLeast(__m128i samples, uint8_t value) {
    const __m128i bound = _mm_set1_epi8(static_cast<char>(value));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(samples, bound), samples)));
}

// Stores the texts of sixteen samples at out, and may write up to 64 bytes from out on. Returns
// the bytes of the texts.
PNM_PACK_INLINE int64_t formatSixteen(uint8_t *out, __m128i samples) {
    const Digits16 low = digitsOf(_mm_cvtepu8_epi16(samples));
    const Digits16 high = digitsOf(_mm_cvtepu8_epi16(_mm_srli_si128(samples, 8)));
    const __m128i zero = _mm_set1_epi8(static_cast<char>(kFirstDigit));
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(low.hundreds, high.hundreds), zero);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(low.tens, high.tens), zero);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(low.ones, high.ones), zero);
    const __m128i spaces = _mm_set1_epi8(' ');
    const __m128i firstPairs = _mm_unpacklo_epi8(hundreds, tens);
    const __m128i lastPairs = _mm_unpackhi_epi8(hundreds, tens);
    const __m128i firstEnds = _mm_unpacklo_epi8(ones, spaces);
    const __m128i lastEnds = _mm_unpackhi_epi8(ones, spaces);
    const __m128i groups[4] = {
        _mm_unpacklo_epi16(firstPairs, firstEnds), _mm_unpackhi_epi16(firstPairs, firstEnds),
        _mm_unpacklo_epi16(lastPairs, lastEnds), _mm_unpackhi_epi16(lastPairs, lastEnds)};
    const uint32_t tensMask = atLeast(samples, 10), hundredsMask = atLeast(samples, 100);
    int64_t fill = 0;
    for (int group = 0; group < 4; ++group) {
        const uint32_t key = (tensMask >> 4 * group & 0xF) | (hundredsMask >> 4 * group & 0xF) << 4;
        const TextShuffle &shuffle = kTextShuffles[key];
        const __m128i places =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(shuffle.places.data()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + fill),
                         _mm_shuffle_epi8(groups[group], places));
        fill += shuffle.length;
    }
    return fill;
}

PNM_PACK_INLINE uint8_t largestByte(__m128i bytes) {
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), bytes);
    uint8_t most = 0;
    for (uint8_t lane : lanes) most = lane > most ? lane : most;
    return most;
}

// Deep samples past the last whole vector.
PNM_BLOCK_INLINE void deepSampleTail(uint8_t *out, const uint8_t *bytes, int32_t samples,
                                     uint32_t maxValue) {
    if (samples > 0) kPlainLoops.deepSamples(out, bytes, samples, maxValue);
}

}  // namespace pnm::blocks

#endif
