#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filter/row_size.h"
#include "pnm/byte_class.h"
#include "pnm/codec.h"
#include "pnm/sample_loops.h"
#include "tests/support/kernel_fixture.h"

namespace {

using pnm::SimdLevel;
using Bytes = std::vector<uint8_t>;

const char *levelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Plain: return "plain";
    case SimdLevel::Sse41: return "SSE4.1";
    case SimdLevel::Avx2: return "AVX2";
    }
    return "?";
}

// The levels this CPU runs above the plain loops, each to be compared with them.
std::vector<SimdLevel> vectorLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (level <= pnm::bestSimdLevel()) levels.push_back(level);
    }
    return levels;
}

#if defined(__x86_64__) || defined(__i386__)
TEST(SampleLoops, X86BuildsHaveEveryLevel) {
    EXPECT_NE(pnm::kSse41Loops, nullptr);
    EXPECT_NE(pnm::kAvx2Loops, nullptr);
    EXPECT_NE(pnm::bestSimdLevel(), SimdLevel::Plain) << "every x86-64 CPU of today has SSE4.1";
}

// What the CPU says it runs, asked without the module's code.
SimdLevel levelTheCpuHas() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return __builtin_cpu_supports("sse4.1") ? SimdLevel::Sse41 : SimdLevel::Plain;
}

// The loops a load takes, untouched by any test, are those of the best level the CPU has, or of
// the one PNMFILTER_SIMD asks for where the run sets it.
TEST(SampleLoops, ProductionDispatchTakesTheBestLevelTheCpuHas) {
    const SimdLevel best = levelTheCpuHas();
    EXPECT_EQ(pnm::bestSimdLevel(), best);
    const SimdLevel expected = pnm::simdLevelFor(best, std::getenv(pnm::kSimdVariable));
    EXPECT_EQ(&pnm::sampleLoops(), &pnm::sampleLoopsOf(expected)) << levelName(expected);
    EXPECT_EQ(pnm::chosenSimdLevel(), expected);
}
#endif

struct AskedLevelCase {
    const char *name;
    SimdLevel best;
    const char *asked;
    SimdLevel chosen;
};

class AskedLevel : public ::testing::TestWithParam<AskedLevelCase> {};

// A level asked for is taken when the CPU has it, else the best it has; a name that is no
// level's, in any other spelling, asks for nothing.
TEST_P(AskedLevel, IsClampedToTheBest) {
    const AskedLevelCase &test = GetParam();
    EXPECT_EQ(pnm::simdLevelFor(test.best, test.asked), test.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    SampleLoops, AskedLevel,
    ::testing::Values(AskedLevelCase{"NothingAsked", SimdLevel::Avx2, nullptr, SimdLevel::Avx2},
                      AskedLevelCase{"PlainOnAvx2", SimdLevel::Avx2, "plain", SimdLevel::Plain},
                      AskedLevelCase{"Sse41OnAvx2", SimdLevel::Avx2, "sse41", SimdLevel::Sse41},
                      AskedLevelCase{"Avx2OnAvx2", SimdLevel::Avx2, "avx2", SimdLevel::Avx2},
                      AskedLevelCase{"Avx2OnSse41", SimdLevel::Sse41, "avx2", SimdLevel::Sse41},
                      AskedLevelCase{"Sse41OnPlain", SimdLevel::Plain, "sse41", SimdLevel::Plain},
                      AskedLevelCase{"Empty", SimdLevel::Sse41, "", SimdLevel::Sse41},
                      AskedLevelCase{"OtherSpelling", SimdLevel::Avx2, "AVX2", SimdLevel::Avx2},
                      AskedLevelCase{"Unknown", SimdLevel::Avx2, "sse2", SimdLevel::Avx2}),
    [](const ::testing::TestParamInfo<AskedLevelCase> &param) {
        return std::string(param.param.name);
    });

TEST(SampleLoops, LevelNamesAreTheVariablesSpellings) {
    for (const SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse41, SimdLevel::Avx2}) {
        EXPECT_EQ(pnm::simdLevelFor(SimdLevel::Avx2, pnm::simdLevelName(level)), level);
    }
    EXPECT_STREQ(pnm::simdLevelName(SimdLevel::Sse41), "sse41");
}

uint32_t byDivision(uint32_t sample, uint32_t maxValue) {
    const uint32_t clamped = sample < maxValue ? sample : maxValue;
    return (clamped * 255 + maxValue / 2) / maxValue;
}

// Every two-byte value, most significant byte first, for each maxValue class and some random
// ones; a count that is no multiple of the vectors leaves a tail for the plain loop.
TEST(SampleLoops, DeepSamplesScaleEveryValueAsTheDivisionDoes) {
    Bytes bytes;
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    std::vector<uint32_t> maxValues = {256, 257, 1000, 4095, 4096, 32767, 32768, 65534, 65535};
    std::mt19937 random(18);
    for (int i = 0; i < 24; ++i) maxValues.push_back(256 + random() % (65535 - 256 + 1));
    std::vector<SimdLevel> levels = vectorLevels();
    levels.push_back(SimdLevel::Plain);
    for (SimdLevel level : levels) {
        const pnm::DeepSamplesLoop scale = pnm::sampleLoopsOf(level).deepSamples;
        for (uint32_t maxValue : maxValues) {
            Bytes out(0x10000 + 1, 0xA5);
            scale(out.data(), bytes.data(), 0x10000, maxValue);
            for (uint32_t v = 0; v <= 0xFFFF; ++v) {
                ASSERT_EQ(out[v], byDivision(v, maxValue))
                    << levelName(level) << ", sample " << v << " of " << maxValue;
            }
            EXPECT_EQ(out[0x10000], 0xA5) << "written past the samples";
            // From an odd sample on, for a tail of every length.
            for (int32_t count = 0; count < 40; ++count) {
                Bytes part(static_cast<size_t>(count) + 1, 0xA5);
                scale(part.data(), bytes.data() + 2 * 4093, count, maxValue);
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(part[i], byDivision(4093 + i, maxValue)) << levelName(level);
                }
                ASSERT_EQ(part[count], 0xA5) << levelName(level) << ", count " << count;
            }
        }
    }
}

// The texts as the table spells them: the digits, no zeros in front, then a space.
std::string textsOf(const Bytes &samples) {
    std::string texts;
    for (uint8_t sample : samples) texts += std::to_string(sample) + " ";
    return texts;
}

// Every value at every place of a vector, in runs of every length from every start, with the
// largest sample anywhere in the run: each level writes the same texts, nothing past four bytes a
// sample, and finds the same maximum.
TEST(SampleLoops, EveryLevelWritesEverySampleAsItsText) {
    Bytes samples;
    std::mt19937 random(27);
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) samples.push_back(static_cast<uint8_t>(value));
    }
    for (int i = 0; i < 512; ++i) samples.push_back(static_cast<uint8_t>(random() % 256));
    for (int i = 0; i < 512; ++i) samples.push_back(static_cast<uint8_t>(random() % 10));
    std::vector<SimdLevel> levels = vectorLevels();
    levels.push_back(SimdLevel::Plain);
    for (SimdLevel level : levels) {
        const pnm::SampleTextsLoop format = pnm::sampleLoopsOf(level).sampleTexts;
        for (size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{250}, size_t{1031}}) {
            for (size_t count = 0; count <= 70 && start + count <= samples.size(); ++count) {
                const Bytes run(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                samples.begin() + static_cast<std::ptrdiff_t>(start + count));
                const std::string expected = textsOf(run);
                std::string line(4 * count + 1, '\xA5');
                uint8_t rowMax = 3;
                const int64_t length = format(reinterpret_cast<uint8_t *>(line.data()), run.data(),
                                              static_cast<int64_t>(count), rowMax);
                ASSERT_EQ(line.substr(0, static_cast<size_t>(length)), expected)
                    << levelName(level) << ", " << count << " samples from " << start;
                ASSERT_EQ(line.back(), '\xA5') << levelName(level) << ": written past the room";
                uint8_t most = 3;
                for (uint8_t sample : run) most = sample > most ? sample : most;
                ASSERT_EQ(rowMax, most) << levelName(level) << ", " << count << " from " << start;
            }
        }
        // The whole run at once.
        std::string line(4 * samples.size(), '\0');
        uint8_t rowMax = 0;
        const int64_t length = format(reinterpret_cast<uint8_t *>(line.data()), samples.data(),
                                      static_cast<int64_t>(samples.size()), rowMax);
        EXPECT_EQ(line.substr(0, static_cast<size_t>(length)), textsOf(samples))
            << levelName(level);
        EXPECT_EQ(rowMax, 255) << levelName(level);
    }
}

// What a level's loops make of one byte: the class it acts as, whether a P1 raster takes it as a
// pixel (and which), and whether it ends a comment. Each is seen from what the loops do with it.
struct ByteReading {
    pnm::ByteClass byteClass;
    int pixel;  // 0 white, 1 black, -1 none
    bool endsComment;

    bool operator==(const ByteReading &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ByteReading &reading) {
    return out << "class " << static_cast<int>(reading.byteClass) << ", pixel " << reading.pixel
               << (reading.endsComment ? ", ends a comment" : ", ends no comment");
}

ByteReading readingOfTable(uint8_t byte) {
    const int pixel = !pnm::isBilevelPixel(byte) ? -1 : byte == pnm::kWhitePixel ? 0 : 1;
    return {pnm::classOf(byte), pixel, pnm::endsComment(byte)};
}

enum class BetweenNumbers {
    Separates,
    Joins,
    Refused,
    Unclear
};

// The chunks given to the samples loop, one after the other, as a row of rowSamples samples.
BetweenNumbers samplesOf(const pnm::SampleLoops &loops, const std::vector<std::string> &chunks,
                         int64_t rowSamples, bool wide, Bytes &strip) {
    strip.assign(static_cast<size_t>(rowSamples) + 8, 0);
    pnm::AsciiRow row{.strip = strip.data(),
                      .samplesDone = 0,
                      .rowSamples = rowSamples,
                      .value = 0,
                      .inNumber = false,
                      .wide = wide,
                      .scale = pnm::ByteScaler(65535)};
    pnm::ChunkEnd end = pnm::ChunkEnd::More;
    for (const std::string &chunk : chunks) {
        end = loops.asciiSamples(row, reinterpret_cast<const uint8_t *>(chunk.data()),
                                 static_cast<int32_t>(chunk.size()));
        if (end != pnm::ChunkEnd::More) break;
    }
    if (end == pnm::ChunkEnd::Failed && row.samplesDone == 0) return BetweenNumbers::Refused;
    if (row.samplesDone == 2) return BetweenNumbers::Separates;
    if (row.samplesDone == 1 && end == pnm::ChunkEnd::More) return BetweenNumbers::Joins;
    return BetweenNumbers::Unclear;
}

// The pixels, 0 white and 1 black, that the bits loop takes from the chunks.
std::vector<int> pixelsOf(const pnm::SampleLoops &loops, const std::vector<std::string> &chunks) {
    Bytes strip(16, 0);
    pnm::BilevelRow row{.strip = strip.data(), .done = 0, .text = pnm::BilevelText()};
    for (const std::string &chunk : chunks) {
        loops.asciiBits(row, reinterpret_cast<const uint8_t *>(chunk.data()),
                        static_cast<int32_t>(chunk.size()));
    }
    std::vector<int> pixels;
    for (int32_t i = 0; i < row.done; ++i)
        pixels.push_back((strip[i >> 3] >> (7 - (i & 7)) & 1) ^ 1);
    return pixels;
}

// The byte as the level reads it with `before` bytes ahead of it in its chunk, or at the start of
// a chunk after the one that held what comes before it: every lane of a vector, its tail, and the
// number or comment carried over from a chunk before.
ByteReading readingOfLevel(const pnm::SampleLoops &loops, uint8_t byte, int before, bool carried) {
    const std::string b(1, static_cast<char>(byte));
    const auto split = [carried](const std::string &head, const std::string &tail) {
        return carried ? std::vector<std::string>{head, tail}
                       : std::vector<std::string>{head + tail};
    };
    const std::string spaces(static_cast<size_t>(before), ' ');
    // A byte between the digits 7 and 8; between 12345 and 6 a long number runs into it; and
    // in deep files the numbers are kept whole.
    Bytes strip;
    const BetweenNumbers short1 =
        samplesOf(loops, split(spaces + "7", b + "8 "), 1000, false, strip);
    const uint8_t joined = strip[0];
    const BetweenNumbers rowEnd = samplesOf(loops, split(spaces + "7", b + "8 "), 2, false, strip);
    const BetweenNumbers long1 =
        samplesOf(loops, split(spaces + "12345", b + "6 "), 1000, false, strip);
    const BetweenNumbers deep = samplesOf(loops, split(spaces + "7", b + "8 "), 1000, true, strip);
    EXPECT_TRUE(short1 == rowEnd && short1 == long1 && short1 == deep)
        << "byte " << int{byte} << " reads differently on the loops' paths";
    if (short1 == BetweenNumbers::Joins) {
        EXPECT_EQ(joined, static_cast<uint8_t>(708 + 10 * (byte - '0')))
            << "byte " << int{byte} << " as a digit";
    }
    // In P1, after skipped bytes: a pixel before a 0 and a 1, a comment that hides the 0, or a
    // byte skipped. Within a comment: the byte ends it when the 0 after it is a pixel.
    const std::string skipped(static_cast<size_t>(before), 'x');
    const std::vector<int> around = pixelsOf(loops, split(skipped, b + "0\n1"));
    const std::vector<int> inComment = pixelsOf(loops, split("#" + skipped, b + "0"));
    ByteReading reading{pnm::ByteClass::Other, -1, inComment == std::vector<int>{0}};
    switch (short1) {
    case BetweenNumbers::Separates: reading.byteClass = pnm::ByteClass::Separator; break;
    case BetweenNumbers::Joins: reading.byteClass = pnm::ByteClass::Digit; break;
    case BetweenNumbers::Refused:
        if (around == std::vector<int>{1}) reading.byteClass = pnm::ByteClass::CommentStart;
        break;
    case BetweenNumbers::Unclear: ADD_FAILURE() << "byte " << int{byte} << ": no reading"; break;
    }
    if (around.size() == 3) reading.pixel = around[0];
    return reading;
}

// Every byte value in every lane, read by each level as the table says.
TEST(SampleLoops, EveryLevelReadsEveryByteAsTheTableSays) {
    std::vector<SimdLevel> levels = vectorLevels();
    levels.push_back(SimdLevel::Plain);
    for (SimdLevel level : levels) {
        const pnm::SampleLoops &loops = pnm::sampleLoopsOf(level);
        for (int byte = 0; byte < 256; ++byte) {
            const ByteReading expected = readingOfTable(static_cast<uint8_t>(byte));
            // Up to past two blocks of the widest vector.
            for (int before = 0; before < 70; ++before) {
                ASSERT_EQ(readingOfLevel(loops, static_cast<uint8_t>(byte), before, false),
                          expected)
                    << levelName(level) << ", byte " << byte << " after " << before << " bytes";
            }
            ASSERT_EQ(readingOfLevel(loops, static_cast<uint8_t>(byte), 0, true), expected)
                << levelName(level) << ", byte " << byte << " at a chunk's start";
        }
    }
}

// A random ASCII file: P1, P2 or P3, widths around the vector sizes, every separator in runs,
// samples that wrap and clamp, long and deep numbers, and now and then a bad byte or a cut.
std::string randomAsciiFile(std::mt19937 &random) {
    const auto pick = [&random](auto... options) {
        const int values[] = {options...};
        return values[random() % sizeof...(options)];
    };
    const int type = pick(1, 2, 3);
    const int width = pick(1, 2, 3, 5, 7, 8, 9, 10, 11, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100);
    const int height = pick(1, 2, 3);
    const int maxValue = pick(1, 7, 100, 254, 255, 256, 999, 4095, 65534, 65535);
    std::string file = "P";
    const int fields[] = {type, width, height, maxValue};
    for (int i = 0; i < (type == 1 ? 3 : 4); ++i) {
        file += std::to_string(fields[i]);
        file += '\n';
    }
    const char separators[] = {' ', '\t', '\n', '\r', '\xff'};
    const auto separatorRun = [&] {
        std::string run(1 + random() % (random() % 8 == 0 ? 40 : 3), ' ');
        for (char &ch : run) ch = separators[random() % 5];
        return run;
    };
    const int samples = width * height * (type == 3 ? 3 : 1);
    std::string body;
    for (int i = 0; i < samples; ++i) {
        if (type == 1) {
            body += random() % 2 == 0 ? '0' : '1';
            // Anything else between pixels is skipped; comments hide the pixels in them, and
            // may run longer than a vector.
            if (random() % 3 == 0) body += pick('x', '2', '#', ' ', '\n', '\t', 0, 0x80, 0xFF);
            if (random() % 8 == 0) {
                const char *const comments[] = {"# 0110\n", "#1\r0\n", "#\n", "##0#\n",
                                                "# 1010101010101010101010101010101010\n"};
                body += comments[random() % 5];
            }
            continue;
        }
        if (i > 0 || random() % 2 == 0) body += separatorRun();
        switch (random() % 8) {
        case 0: body += std::string(1 + random() % 20, '0'); [[fallthrough]];
        case 1:
        case 2:
        case 3: body += std::to_string(random() % (maxValue + 1)); break;
        case 4: body += std::to_string(maxValue + 1 + random() % 1000); break;  // clamps
        case 5: body += std::to_string(random() % 100000); break;               // wraps
        case 6: {
            const char *const deep[] = {"4294967295", "4294967296", "99999999999"};
            body += deep[random() % 3];
            break;
        }
        default: body += std::to_string(random() % 10); break;
        }
    }
    body += separatorRun();
    if (random() % 5 == 0) {
        body[random() % body.size()] =
            static_cast<char>(pick('#', '-', 'x', '+', 0, 0x80, '/', ':'));
    }
    if (random() % 5 == 0) body.resize(random() % body.size());
    return file + body;
}

// What reading a file's rows gives: each row's status and strip, and the size of every read.
struct Decoding {
    std::vector<int32_t> statuses;
    std::vector<Bytes> strips;
    std::vector<int64_t> reads;

    bool operator==(const Decoding &) const = default;
};

class SampleLoopsRows : public KernelTest {
protected:
    void TearDown() override {
        pnm::useSimdLevel(pnm::chosenSimdLevel());
        KernelTest::TearDown();
    }

    Decoding decode(const std::string &bytes, SimdLevel level, int32_t readLimit) {
        testkernel::reset();
        pnm::useSimdLevel(level);
        Decoding decoding;
        const int32_t file = openBytes(bytes);
        FltCodecState state{};
        EXPECT_EQ(pnmReadHeader(file, &state), FLT_SUCCESS) << bytes;
        state.stripRows = 1;
        state.memLineSize = flt::memLineSize(state.width, state.bitsPerPixel);
        // Bytes the row leaves alone keep this, so they are compared too.
        Bytes strip(static_cast<size_t>(state.memLineSize), 0xA5);
        Bytes line(static_cast<size_t>(state.fileLineSize), 0x5A);
        kernelSeekFile(file, state.headerSize, KERNEL_SEEK_START);
        const size_t first = testkernel::callsOf(testkernel::Call::Read).size();
        testkernel::limitReads(readLimit);
        for (int32_t row = 0; row < state.height; ++row) {
            const int32_t status = pnmReadRows(file, &state, strip.data(), line.data(), 1);
            decoding.statuses.push_back(status);
            decoding.strips.push_back(strip);
            if (status != FLT_SUCCESS) break;
        }
        const std::vector<testkernel::CallRecord> reads =
            testkernel::callsOf(testkernel::Call::Read);
        for (size_t i = first; i < reads.size(); ++i) decoding.reads.push_back(reads[i].count);
        kernelCloseFile(file);
        return decoding;
    }
};

// Every level reads every file as the plain loops do, however the reads split it.
TEST_F(SampleLoopsRows, EveryLevelReadsTheCorpusAsThePlainLoopsDo) {
    std::mt19937 random(1818);
    int whole = 0, failed = 0;
    for (int n = 0; n < 1500; ++n) {
        const std::string bytes = randomAsciiFile(random);
        SCOPED_TRACE("file " + std::to_string(n));
        for (int32_t readLimit : {0, 1, 3, 16, 33}) {
            const Decoding plain = decode(bytes, SimdLevel::Plain, readLimit);
            ASSERT_FALSE(plain.statuses.empty());
            if (readLimit == 0) ++(plain.statuses.back() == FLT_SUCCESS ? whole : failed);
            for (SimdLevel level : vectorLevels()) {
                ASSERT_EQ(decode(bytes, level, readLimit), plain)
                    << levelName(level) << ", reads of at most " << readLimit << ":\n"
                    << bytes;
            }
        }
    }
    // The corpus holds files that read whole and files that fail, in fair shares.
    EXPECT_GT(whole, 300);
    EXPECT_GT(failed, 300);
}

}  // namespace
