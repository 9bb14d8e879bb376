// The row reader's vector loops, written once over the vector operations V of one level. A
// level's file (sample_loops_sse41.cpp, sample_loops_avx2.cpp) defines V, and PNM_LEVEL and
// PNM_LEVEL_INLINE as its target attributes, then includes this inside its unnamed namespace, so
// that every level's copy is compiled for that level alone. No include guard: each level's file
// includes it once.
//
// V has: Vec, a vector of kBlock bytes; Lanes, two Vecs of 32-bit lanes; Floats, a vector of
// floats as wide as a Vec; and the operations named below.

// All ones where the byte is value.
template <typename V>
PNM_LEVEL_INLINE typename V::Vec bytesEqual(typename V::Vec bytes, uint8_t value) {
    return V::equal8(bytes, V::set8(value));
}

// All ones where the byte is one of those given.
template <typename V, size_t kCount>
PNM_LEVEL_INLINE typename V::Vec bytesAmong(typename V::Vec bytes,
                                            const std::array<uint8_t, kCount> &among) {
    typename V::Vec found = V::zero();
    for (uint8_t byte : among) found = V::or_(found, bytesEqual<V>(bytes, byte));
    return found;
}

// The separators told by the two halves of a byte: a bit for each high half that one has, set in
// the high half's entry and in the entries of the low halves that separators with it have. A byte
// is a separator when the entries of its halves share a bit.
struct NibbleTables {
    std::array<uint8_t, 16> high{}, low{};
};

constexpr NibbleTables separatorTables() {
    NibbleTables tables;
    int bits = 0;
    for (uint8_t byte : kSeparatorBytes) {
        uint8_t &high = tables.high[byte >> 4];
        if (high == 0) high = static_cast<uint8_t>(1u << bits++);
        tables.low[byte & 0xF] |= high;
    }
    return bits <= 8 ? tables : throw "more high halves than the bits of a byte";
}

inline constexpr NibbleTables kSeparatorTables = separatorTables();

template <typename V>
PNM_LEVEL_INLINE uint32_t separatorMask(typename V::Vec bytes) {
    const typename V::Vec lowHalves = V::and_(bytes, V::set8(0xF));
    const typename V::Vec highHalves = V::and_(V::shiftRight4(bytes), V::set8(0xF));
    const typename V::Vec shared = V::and_(V::lookup(V::table(kSeparatorTables.low), lowHalves),
                                           V::lookup(V::table(kSeparatorTables.high), highHalves));
    // The bits past the block's bytes are set too; the block's masks keep only its own.
    return ~V::mask(V::equal8(shared, V::zero()));
}

// A bit for each byte of a block reversed by V::reversed, the first byte's the highest of 32.
template <typename V>
PNM_LEVEL_INLINE uint32_t firstByteHighest(typename V::Vec flags) {
    return V::mask(flags) << (32 - V::kBlock);
}

template <typename V>
PNM_LEVEL void asciiBitsOf(BilevelRow &rowInOut, const uint8_t *bytes, int32_t count) {
    constexpr int32_t kBlock = V::kBlock;
    // A local copy, which the stores into the strip cannot alias.
    BilevelRow row = rowInOut;
    uint8_t tail[kBlock] = {};
    blocks::BitSink sink(row.strip, row.done);
    for (int32_t at = 0; at < count; at += kBlock) {
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const uint8_t *block = bytes + at;
        if (length < kBlock) block = static_cast<const uint8_t *>(std::memcpy(tail, block, length));
        const typename V::Vec v = V::reversed(V::load(block));
        const typename V::Vec white = bytesEqual<V>(v, kWhitePixel);
        const uint32_t whiteMask = firstByteHighest<V>(white);
        const uint32_t pixelMask =
            firstByteHighest<V>(V::or_(white, bytesEqual<V>(v, kBlackPixel)));
        const uint32_t inChunk = length == 32 ? ~uint32_t{0} : ~(~uint32_t{0} >> length);
        const uint32_t starts = firstByteHighest<V>(bytesAmong<V>(v, kCommentStartBytes)) & inChunk;
        uint32_t shown = inChunk;
        if (starts != 0 || row.text.inComment()) [[unlikely]] {
            const uint32_t ends = firstByteHighest<V>(bytesEqual<V>(v, kCommentEnd));
            shown = blocks::outsideComments(row.text, starts, ends, inChunk);
        }
        blocks::takeBitBlock<kBlock>(sink, pixelMask & shown, whiteMask);
    }
    row.done = sink.finish();
    rowInOut = row;
}

// A byte's digit value and whether it is a digit (all ones) or not (zero).
template <typename V>
struct Digits {
    typename V::Vec values, flags;
};

template <typename V>
PNM_LEVEL_INLINE Digits<V> digitsAt(const uint8_t *at) {
    const typename V::Vec values = V::sub8(V::load(at), V::set8(kFirstDigit));
    const typename V::Vec lastValue = V::set8(kDigitCount - 1);
    return {values, V::equal8(V::minU8(values, lastValue), values)};
}

// Ten and a hundred times each digit, modulo 256: what a digit adds one and two places up, looked
// up by the digit (a byte of 0 to 9) as V::lookup does, from a table of sixteen bytes.
constexpr std::array<uint8_t, 16> timesTable(int times) {
    std::array<uint8_t, 16> table{};
    for (int digit = 0; digit < kDigitCount; ++digit)
        table[digit] = static_cast<uint8_t>(digit * times % 256);
    return table;
}

inline constexpr std::array<uint8_t, 16> kTens = timesTable(10);
inline constexpr std::array<uint8_t, 16> kHundreds = timesTable(100);

// For each byte, the number of up to three digits that ends just before it, modulo 256 as a
// byte file keeps it; and in longRuns a bit for each byte after four digits or more.
template <typename V>
PNM_LEVEL_INLINE typename V::Vec byteNumbersBefore(const uint8_t *block, uint32_t &longRuns) {
    const Digits<V> one = digitsAt<V>(block - 1), two = digitsAt<V>(block - 2),
                    three = digitsAt<V>(block - 3);
    const typename V::Vec runOfTwo = V::and_(one.flags, two.flags);
    const typename V::Vec runOfThree = V::and_(runOfTwo, three.flags);
    longRuns = V::mask(V::and_(runOfThree, digitsAt<V>(block - 4).flags));
    const typename V::Vec tens = V::lookup(V::table(kTens), V::and_(two.values, runOfTwo));
    const typename V::Vec hundreds =
        V::lookup(V::table(kHundreds), V::and_(three.values, runOfThree));
    return V::add8(V::add8(V::and_(one.values, one.flags), tens), hundreds);
}

// byteNumbersBefore for a block whose four bytes before it, like its own, are all digits or
// separators, and only at the places where a digit ends a number. A byte less the first digit is
// then its value, or for a separator a byte of its highest bit set, which the lookup reads as 0:
// the digit before the end needs no test, and a separator further back ends the number there.
constexpr bool separatorsReadAsStops() {
    for (uint8_t byte : kSeparatorBytes) {
        if ((static_cast<uint8_t>(byte - kFirstDigit) & 0x80) == 0) return false;
    }
    return true;
}

static_assert(separatorsReadAsStops());

template <typename V>
PNM_LEVEL_INLINE typename V::Vec byteNumbersAtEnds(const uint8_t *block, uint32_t &longRuns) {
    const typename V::Vec first = V::set8(kFirstDigit);
    const typename V::Vec one = V::sub8(V::load(block - 1), first);
    const typename V::Vec two = V::sub8(V::load(block - 2), first);
    const typename V::Vec three = V::sub8(V::load(block - 3), first);
    const typename V::Vec four = V::sub8(V::load(block - 4), first);
    const typename V::Vec stop = V::set8(0x80);
    const typename V::Vec tens = V::lookup(V::table(kTens), two);
    const typename V::Vec hundreds =
        V::lookup(V::table(kHundreds), V::or_(three, V::and_(two, stop)));
    longRuns = ~V::mask(V::or_(V::or_(two, three), four));
    return V::add8(V::add8(one, tens), hundreds);
}

// The run of whole blocks of a byte file that pack without a look at single samples: each has the
// four bytes before it in the chunk (taken before, so digits or separators), no byte that is no
// sample's, no number of four digits or more, and the row goes on past its samples. Returns where
// the first other block starts.
template <typename V>
PNM_LEVEL_INLINE int32_t packWholeBlocks(AsciiRow &row, const uint8_t *bytes, int32_t at,
                                         int32_t count, uint64_t &lastDigits) {
    constexpr int32_t kBlock = V::kBlock;
    constexpr uint64_t kWholeBlock = (uint64_t{1} << kBlock) - 1;
    const int64_t packsBelow = row.rowSamples - kBlock - 8;
    uint8_t *const strip = row.strip;
    int64_t done = row.samplesDone;
    uint64_t last = lastDigits;
    for (; at >= 4 && at + kBlock <= count && done < packsBelow; at += kBlock) {
        const uint8_t *const block = bytes + at;
        const uint64_t digits = V::mask(digitsAt<V>(block).flags);
        const uint64_t separators = separatorMask<V>(V::load(block)) & kWholeBlock;
        uint32_t longRuns = 0;
        const typename V::Vec numbers = byteNumbersAtEnds<V>(block, longRuns);
        const uint64_t ends = separators & (digits << 1 | last >> (kBlock - 1));
        if ((digits | separators) != kWholeBlock || (longRuns & ends) != 0) break;
        done += V::packNumbers(strip + done, numbers, ends);
        last = digits;
    }
    row.samplesDone = done;
    lastDigits = last;
    return at;
}

template <typename V, bool Wide>
PNM_LEVEL ChunkEnd asciiSamplesOf(AsciiRow &rowInOut, const uint8_t *bytes, int32_t count) {
    constexpr int32_t kBlock = V::kBlock;
    AsciiRow row = rowInOut;
    ChunkEnd end = ChunkEnd::More;
    const int32_t from = blocks::finishCarried<Wide>(row, bytes, count, end);
    uint8_t room[2 * kBlock] = {};
    uint8_t numbers[kBlock];
    uint64_t lastDigits = 0;
    for (int32_t at = from; from >= 0 && at < count && end == ChunkEnd::More; at += kBlock) {
        if constexpr (!Wide) {
            at = packWholeBlocks<V>(row, bytes, at, count, lastDigits);
            if (at >= count) break;
        }
        const int32_t length = count - at < kBlock ? count - at : kBlock;
        const uint8_t *block = blocks::readableBlock(bytes, at, length, kBlock, room);
        const blocks::BlockMasks masks =
            blocks::masksOf(V::mask(digitsAt<V>(block).flags), separatorMask<V>(V::load(block)),
                            length, lastDigits, kBlock);
        uint32_t longRuns = ~uint32_t{0};
        if constexpr (!Wide) {
            const typename V::Vec byteNumbers = byteNumbersBefore<V>(block, longRuns);
            if (blocks::packable(row, masks, longRuns, kBlock)) {
                row.samplesDone +=
                    V::packNumbers(row.strip + row.samplesDone, byteNumbers, masks.ends);
                end = masks.bad ? ChunkEnd::Failed : ChunkEnd::More;
                lastDigits = masks.digits;
                continue;
            }
            V::store(numbers, byteNumbers);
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

template <typename V>
PNM_LEVEL ChunkEnd asciiSamplesAt(AsciiRow &row, const uint8_t *bytes, int32_t count) {
    return row.wide ? asciiSamplesOf<V, true>(row, bytes, count)
                    : asciiSamplesOf<V, false>(row, bytes, count);
}

// The rounded v * 255 / 65535 in 16-bit lanes: since 65535 = 255 * 257 it is (v + 128) / 257,
// rounded down, where v + 128 may saturate (every v from 65407 on gives 255), and the division is
// the high half of a product with 2^24 / 257 rounded up, exact below 2^16.
template <typename V>
PNM_LEVEL_INLINE typename V::Vec scaleWordsFrom16Bits(typename V::Vec words) {
    const typename V::Vec rounded = V::addSaturateU16(words, V::set16(128));
    return V::shiftRight8x16(V::multiplyHighU16(rounded, V::set16(static_cast<int16_t>(65281))));
}

// maxValue 65535, the commonest deep files: kBlock samples a step, in 16-bit lanes.
template <typename V>
PNM_LEVEL void fullRangeSamplesAt(uint8_t *out, const uint8_t *bytes, int32_t samples) {
    constexpr int32_t kStep = V::kBlock;
    int32_t i = 0;
    for (; i + kStep <= samples; i += kStep) {
        const typename V::Vec first = scaleWordsFrom16Bits<V>(V::loadWords(bytes + 2 * i));
        const typename V::Vec second =
            scaleWordsFrom16Bits<V>(V::loadWords(bytes + 2 * i + V::kBlock));
        V::storeWordsAsBytes(out + i, first, second);
    }
    blocks::deepSampleTail(out + i, bytes + 2 * i, samples - i, kMaxSample);
}

// (v * 255 + maxValue / 2) / maxValue for v clamped to maxValue: a float quotient, off by at most
// one (the dividend is below 2^24, so the float holds it exactly), corrected by its remainder.
template <typename V>
struct Divider {
    typename V::Vec maxValue, half, maxMinusOne;
    typename V::Floats reciprocal;
};

template <typename V>
PNM_LEVEL_INLINE typename V::Vec scaleBy(const Divider<V> &d, typename V::Vec samples) {
    const typename V::Vec clamped = V::minU32(samples, d.maxValue);
    const typename V::Vec dividend = V::add32(V::sub32(V::shiftLeft8(clamped), clamped), d.half);
    const typename V::Vec guess = V::truncate(V::multiply(V::toFloats(dividend), d.reciprocal));
    const typename V::Vec remainder = V::sub32(dividend, V::multiply32(guess, d.maxValue));
    const typename V::Vec over = V::greater32(remainder, d.maxMinusOne);  // -1: one more
    const typename V::Vec under = V::greater32(V::zero(), remainder);     // -1: one less
    return V::add32(V::sub32(guess, over), under);
}

// Sixteen samples a step: V::kDeepLoads loads of kBlock bytes, each two Vecs of 32-bit lanes.
template <typename V>
PNM_LEVEL void deepSamplesAt(uint8_t *out, const uint8_t *bytes, int32_t samples,
                             uint32_t maxValue) {
    if (maxValue == static_cast<uint32_t>(kMaxSample)) {
        fullRangeSamplesAt<V>(out, bytes, samples);
        return;
    }
    constexpr int32_t kStep = 16;
    constexpr int32_t kLoads = 2 * kStep / V::kBlock;
    int32_t i = 0;
    const auto m = static_cast<int32_t>(maxValue);
    const Divider<V> divider{V::set32(m), V::set32(m / 2), V::set32(m - 1),
                             V::setFloats(1.0f / static_cast<float>(maxValue))};
    for (; i + kStep <= samples; i += kStep) {
        typename V::Vec scaled[2 * kLoads];
        for (int32_t load = 0; load < kLoads; ++load) {
            const typename V::Lanes lanes = V::loadDeep(bytes + 2 * i + V::kBlock * load);
            scaled[2 * load] = scaleBy<V>(divider, lanes.low);
            scaled[2 * load + 1] = scaleBy<V>(divider, lanes.high);
        }
        V::storeSixteenBytes(out + i, scaled);
    }
    blocks::deepSampleTail(out + i, bytes + 2 * i, samples - i, maxValue);
}

// Sixteen samples a step in 128-bit vectors, which both levels have; the rest by the plain loop.
template <typename V>
PNM_LEVEL int64_t sampleTextsAt(uint8_t *line, const uint8_t *samples, int64_t count,
                                uint8_t &rowMax) {
    constexpr int64_t kStep = 16;
    __m128i most = _mm_set1_epi8(static_cast<char>(rowMax));
    int64_t fill = 0;
    int64_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i));
        most = _mm_max_epu8(most, step);
        fill += blocks::formatSixteen(line + fill, step);
    }
    rowMax = blocks::largestByte(most);
    return fill + kPlainLoops.sampleTexts(line + fill, samples + i, count - i, rowMax);
}

template <typename V>
constexpr SampleLoops kLoopsAt = {asciiBitsOf<V>, asciiSamplesAt<V>, deepSamplesAt<V>,
                                  sampleTextsAt<V>};
