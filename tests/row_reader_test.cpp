#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "filter/row_size.h"
#include "filter/status_text.h"
#include "pnm/codec.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using Bytes = std::vector<uint8_t>;

// A file, and the rows in memory that reading it row by row gives, fill included (the strip
// starts out zero). When status is a failure, the row after the listed ones fails with it.
struct RowCase : testsupport::NamedCase {
    std::string file;
    std::vector<Bytes> rows;
    int32_t status = FLT_SUCCESS;
};

const RowCase kCases[] = {
    // P1: "0" is white (bit 1), "1" black; every other byte is skipped.
    {"P1 with separators", "P1 3 1\n0 1 1\n"_b, {{0x80, 0, 0, 0}}},
    {"P1 two rows", "P1 3 2\n0 1 1\n1 0 0\n"_b, {{0x80, 0, 0, 0}, {0x60, 0, 0, 0}}},
    {"P1 without separators", "P1 3 1\n011"_b, {{0x80, 0, 0, 0}}},
    {"P1 stray characters skipped", "P1 3 1\n0x2 1\t1"_b, {{0x80, 0, 0, 0}}},
    {"P1 width 10", "P1 10 1\n1010101010\n"_b, {{0x55, 0x40, 0, 0}}},
    {"P1 hash starts no comment", "P1 3 1\n#10 c\n0"_b, {{0x60, 0, 0, 0}}},
    {"P1 rows need not match lines", "P1 2 2\n0\n11\n0"_b, {{0x80, 0, 0, 0}, {0x40, 0, 0, 0}}},
    {"P1 ends early", "P1 3 1\n01"_b, {}, FLT_ERR_FILE_READ},

    // P4: bits complemented, fill bits of the last byte too.
    {"P4 width 10", "P4 10 2\n\xff\xc0\x00\x3f"_b, {{0x00, 0x3f, 0, 0}, {0xff, 0xc0, 0, 0}}},
    {"P4 last row short", "P4 10 2\n\xff\xc0\x00"_b, {{0x00, 0x3f, 0, 0}}, FLT_ERR_FILE_READ},

    // P2 and P3: decimal samples, each ended by a separator.
    {"P2 samples over two lines", "P2 3 1 255\n255 0\n17\n"_b, {{255, 0, 17, 0}}},
    {"P2 separator runs, CR LF, TAB", "P2 2 1 255\n \t\r\n7\r\n\t 8\n"_b, {{7, 8, 0, 0}}},
    {"P2 byte 255 separates",
     "P2 2 1 255\n7\xff"
     "8\xff"_b,
     {{7, 8, 0, 0}}},
    {"P2 300 wraps to 44", "P2 1 1 255\n300 "_b, {{44, 0, 0, 0}}},
    {"P2 wraps then clamps", "P2 2 1 40\n300 39 "_b, {{40, 39, 0, 0}}},
    {"P2 digits beyond 64 bits wrap", "P2 1 1 255\n123456789012345678901234 "_b, {{242, 0, 0, 0}}},
    {"P2 clamps to maxValue 15", "P2 3 1 15\n0 15 16 "_b, {{0, 15, 15, 0}}},
    {"P2 leading zeros", "P2 1 1 255\n0007 "_b, {{7, 0, 0, 0}}},
    {"P2 two rows on one line", "P2 2 2 255\n1 2 3 4\n"_b, {{1, 2, 0, 0}, {3, 4, 0, 0}}},
    {"P2 hash fails", "P2 2 1 255\n7 #8\n8 "_b, {}, FLT_ERR_FILE_READ},
    {"P2 minus sign fails", "P2 2 1 255\n7 -8 "_b, {}, FLT_ERR_FILE_READ},
    {"P2 letter fails", "P2 2 2 255\n1 2\n3 x\n"_b, {{1, 2, 0, 0}}, FLT_ERR_FILE_READ},
    {"P2 last sample without separator",
     "P2 2 2 255\n1 2\n3 4"_b,
     {{1, 2, 0, 0}},
     FLT_ERR_FILE_READ},
    {"P2 ends early", "P2 3 1 255\n1 2 "_b, {}, FLT_ERR_FILE_READ},
    {"P3 samples in file order", "P3 2 1 255\n1 2 3 4 5 6\n"_b, {{1, 2, 3, 4, 5, 6, 0, 0}}},
    {"P3 clamps every sample",
     "P3 2 1 100\n101 50 200\n100 255 0\n"_b,
     {{100, 50, 100, 100, 100, 0, 0, 0}}},

    // Deep ASCII samples: clamped to maxValue, then scaled to bytes; none may pass 32 bits.
    {"P2 deep scaled", "P2 3 1 65535\n0 65535 32768 "_b, {{0, 255, 128, 0}}},
    {"P2 deep clamped", "P2 3 1 1000\n500 1000 5000 "_b, {{128, 255, 255, 0}}},
    {"P2 deep leading zeros", "P2 1 1 300\n000000000000000000000300 "_b, {{255, 0, 0, 0}}},
    {"P2 deep largest 32-bit sample", "P2 1 1 65535\n4294967295 "_b, {{255, 0, 0, 0}}},
    {"P2 deep sample beyond 32 bits", "P2 1 1 65535\n4294967296 "_b, {}, FLT_ERR_FILE_READ},
    {"P3 deep scaled", "P3 1 1 65535\n65535 0 257\n"_b, {{255, 0, 1, 0}}},

    // P5 and P6: one byte a sample, clamped; two bytes, most significant first, when deep.
    {"P5 clamps to maxValue 100", "P5 3 1 100\n\xc8\x64\x32"_b, {{100, 100, 50, 0}}},
    {"P5 maxValue 255 keeps every byte", "P5 3 1 255\n\x00\xff\xc8"_b, {{0, 255, 200, 0}}},
    {"P5 last row short", "P5 2 2 255\n\x01\x02\x03"_b, {{1, 2, 0, 0}}, FLT_ERR_FILE_READ},
    {"P5 deep scaled", "P5 2 1 65535\n\xff\xff\x80\x00"_b, {{255, 128, 0, 0}}},
    {"P5 deep clamped", "P5 3 1 1000\n\x03\xe8\x01\xf4\xff\xff"_b, {{255, 128, 255, 0}}},
    {"P5 deep short", "P5 2 1 65535\n\xff\xff\x80"_b, {}, FLT_ERR_FILE_READ},
    {"P6 clamps every sample",
     "P6 2 1 100\n\x65\x32\xc8\x64\xff\x00"_b,
     {{100, 50, 100, 100, 100, 0, 0, 0}}},
    {"P6 deep scaled", "P6 1 1 65535\n\x00\x00\x80\x00\xff\xff"_b, {{0, 128, 255, 0}}},
    {"P6 last row short", "P6 1 2 255\n\x01\x02\x03\x04\x05"_b, {{1, 2, 3, 0}}, FLT_ERR_FILE_READ},
};

// Opens the file, reads its header and reads rows into a strip and line buffer of the sizes that
// fltLoad gives them.
class RowReader : public KernelTest {
protected:
    void open(const std::string &bytes, uint8_t stripFill = 0) {
        file = openBytes(bytes);
        state = FltCodecState{};
        ASSERT_EQ(pnmReadHeader(file, &state), FLT_SUCCESS);
        state.stripRows = 1;
        state.memLineSize = flt::memLineSize(state.width, state.bitsPerPixel);
        strip.assign(static_cast<size_t>(state.memLineSize), stripFill);
        line.assign(static_cast<size_t>(state.fileLineSize), 0x5A);
        kernelSeekFile(file, state.headerSize, KERNEL_SEEK_START);
    }

    int32_t readRow() { return pnmReadRows(file, &state, strip.data(), line.data(), 1); }

    std::vector<size_t> readCountsFrom(size_t first) const {
        std::vector<size_t> counts;
        const std::vector<testkernel::CallRecord> reads = testkernel::callsOf(Call::Read);
        for (size_t i = first; i < reads.size(); ++i)
            counts.push_back(static_cast<size_t>(reads[i].count));
        return counts;
    }

    // readLimit splits the reads of the rows as a pipe would (0: no limit).
    void expectRows(const RowCase &c, int32_t readLimit = 0) {
        ASSERT_NO_FATAL_FAILURE(open(c.file));
        testkernel::limitReads(readLimit);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const int32_t status = readRow();
            ASSERT_EQ(status, FLT_SUCCESS) << flt::describeStatus(status);
            EXPECT_EQ(strip, c.rows[r]);
        }
        if (c.status != FLT_SUCCESS) {
            EXPECT_EQ(readRow(), c.status);
        }
        kernelCloseFile(file);
    }

    int32_t file = 0;
    FltCodecState state{};
    Bytes strip, line;
};

class RowReaderCases : public RowReader, public ::testing::WithParamInterface<RowCase> {};

// The ASCII variants decode the same however the file's bytes arrive; binary rows must come whole.
TEST_P(RowReaderCases, DecodesRowByRow) {
    const RowCase &c = GetParam();
    expectRows(c);
    const char type = c.file[1];
    if (type != '1' && type != '2' && type != '3') return;
    for (int32_t most : {1, 2, 5}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most));
        testkernel::reset();
        expectRows(c, most);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderCases, ::testing::ValuesIn(kCases), CaseName());

struct BinaryRowCase : testsupport::NamedCase {
    std::string file;
    int rows;
    size_t rowBytes;
    bool usesLine;
};

const BinaryRowCase kBinaryRowCases[] = {
    {"P4 10 2", "P4 10 2\n\xff\xc0\x00\x3f"_b, 2, 2, true},
    {"P5 3 2 255", "P5 3 2 255\n\x01\x02\x03\x04\x05\x06"_b, 2, 3, false},
    {"P6 1 2 255", "P6 1 2 255\n\x01\x02\x03\x04\x05\x06"_b, 2, 3, false},
    {"P5 1 2 65535", "P5 1 2 65535\n\x01\x02\x03\x04"_b, 2, 2, true},
    {"P6 1 1 65535", "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"_b, 1, 6, true},
};

class RowReaderBinaryRow : public RowReader, public ::testing::WithParamInterface<BinaryRowCase> {};

TEST_P(RowReaderBinaryRow, TakesOneReadAndItsBytesGoStraightToTheStrip) {
    const BinaryRowCase &c = GetParam();
    open(c.file);
    const size_t first = testkernel::callsOf(Call::Read).size();
    for (int r = 0; r < c.rows; ++r) ASSERT_EQ(readRow(), FLT_SUCCESS);
    EXPECT_EQ(readCountsFrom(first), std::vector<size_t>(static_cast<size_t>(c.rows), c.rowBytes));
    EXPECT_EQ(line != Bytes(line.size(), 0x5A), c.usesLine);
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderBinaryRow, ::testing::ValuesIn(kBinaryRowCases),
                         CaseName());

// Reads ask for what the row still lacks at the least, so none takes a byte of the next row.
struct AsciiReadCase : testsupport::NamedCase {
    std::string file;
    std::vector<std::vector<size_t>> readsPerRow;
};

const AsciiReadCase kAsciiReadCases[] = {
    {"P1 3 2", "P1 3 2\n0 1 1\n1 0 0"_b, {{3, 1, 1}, {3, 2, 1}}},
    {"P2 3 1 255", "P2 3 1 255\n10 200\n3 "_b, {{3, 2, 2, 1, 1}}},
    {"P3 2 1 255", "P3 2 1 255\n1 2 3 4 5 6 "_b, {{6, 3, 2, 1}}},
};

class RowReaderAsciiReads : public RowReader,
                            public ::testing::WithParamInterface<AsciiReadCase> {};

TEST_P(RowReaderAsciiReads, AreSizedByWhatTheRowStillLacks) {
    const AsciiReadCase &c = GetParam();
    open(c.file);
    for (const std::vector<size_t> &expected : c.readsPerRow) {
        const size_t first = testkernel::callsOf(Call::Read).size();
        ASSERT_EQ(readRow(), FLT_SUCCESS);
        EXPECT_EQ(readCountsFrom(first), expected);
    }
    EXPECT_EQ(kernelReadFile(file, line.data(), 1), 0) << "the rows end where the file ends";
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderAsciiReads, ::testing::ValuesIn(kAsciiReadCases),
                         CaseName());

TEST_F(RowReader, NextRowStartsRightAfterTheLastSeparator) {
    open("P2 2 2 255\n1 2 \n3 4\n"_b);
    ASSERT_EQ(readRow(), FLT_SUCCESS);
    uint8_t next = 0;
    ASSERT_EQ(kernelReadFile(file, &next, 1), 1);
    EXPECT_EQ(next, '\n');
    kernelCloseFile(file);
}

// Every byte that holds a pixel is written whole; fltLoad clears the fill after them.
struct BeyondTheRowCase : testsupport::NamedCase {
    std::string file;
    Bytes row;
};

const BeyondTheRowCase kBeyondTheRowCases[] = {
    {"P1 3 1", "P1 3 1\n011"_b, {0x80, 0xA5, 0xA5, 0xA5}},  // the bits after the pixels are cleared
    {"P4 3 1", "P4 3 1\n\x1f"_b, {0xE0, 0xA5, 0xA5, 0xA5}},  // fill bits come from the file
    {"P5 3 1 255", "P5 3 1 255\n\x01\x02\x03"_b, {1, 2, 3, 0xA5}},
    {"P6 1 1 255", "P6 1 1 255\n\x01\x02\x03"_b, {1, 2, 3, 0xA5}},
    {"P2 3 1 255", "P2 3 1 255\n1 2 3 "_b, {1, 2, 3, 0}},
    {"P3 1 1 255", "P3 1 1 255\n1 2 3 "_b, {1, 2, 3, 0}},
};

class RowReaderBeyondTheRow : public RowReader,
                              public ::testing::WithParamInterface<BeyondTheRowCase> {};

TEST_P(RowReaderBeyondTheRow, KeepsWhatTheStripHeldExceptForAsciiSamples) {
    const BeyondTheRowCase &c = GetParam();
    open(c.file, 0xA5);
    ASSERT_EQ(readRow(), FLT_SUCCESS);
    EXPECT_EQ(strip, c.row);
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderBeyondTheRow, ::testing::ValuesIn(kBeyondTheRowCases),
                         CaseName());

TEST_F(RowReader, FailedReadFailsTheRow) {
    for (const std::string &bytes : {"P1 2 1\n01"_b, "P2 2 1 255\n1 2 "_b, "P4 8 1\n\x01"_b,
                                     "P5 2 1 255\n\x01\x02"_b, "P6 1 1 65535\n123456"_b}) {
        SCOPED_TRACE(bytes);
        SetUp();
        open(bytes);
        testkernel::failNth(Call::Read,
                            static_cast<int>(testkernel::callsOf(Call::Read).size()) + 1);
        EXPECT_EQ(readRow(), FLT_ERR_FILE_READ);
        kernelCloseFile(file);
    }
}

// The header reader refuses rows without pixels; a state that holds them still reads nothing.
TEST_F(RowReader, WidthZeroReadsNothing) {
    open("P6 1 1 255\nabc"_b);
    state.width = 0;
    state.memLineSize = 0;
    const size_t before = testkernel::callCount();
    EXPECT_EQ(readRow(), FLT_SUCCESS);
    EXPECT_EQ(testkernel::callCount(), before);
    kernelCloseFile(file);
}

}  // namespace
