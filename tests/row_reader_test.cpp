/*
 * Checks pnmReadRows, the reader that turns the raster of each PNM variant into rows of memory,
 * one row per call. Tables of small files give the exact bytes expected in memory. The fixture's
 * open() must run first: it reads the header, sizes the buffers from it and seeks to the raster.
 * Each readRow() then overwrites the same one-row strip and leaves the file where the next row
 * begins. Further tests use the test kernel's call records and forced failures to check how many
 * bytes each read asks for, which buffer they go through and what a failed read gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
struct RowCase {
    const char *name;
    std::string file;
    // Each entry is compared with the whole strip, so it must have the full padded length: three
    // bilevel pixels need one byte but are listed as four. An empty list with a failing status
    // means that the very first row fails.
    std::vector<Bytes> rows;
    // Left at success, no row is read beyond the listed ones, so bytes that follow the last row in
    // the file go unnoticed by the case.
    int32_t status = FLT_SUCCESS;
};

// A row longer than a block of the reader's vector loops: fileBytes patterned bytes after the
// header, each of which the row in memory (memBytes, zero fill) holds as inMemory makes it.
RowCase longRow(const char *name, const char *header, int fileBytes, size_t memBytes,
                uint8_t (*inMemory)(uint8_t)) {
    // One row of zeros to start from; the loop below overwrites its first fileBytes bytes, so
    // memBytes must not be smaller than fileBytes. What remains is the expected fill: a P4 row of
    // 300 pixels has 38 bytes in the file and 40 in memory, so two stay zero.
    RowCase c{.name = name, .file = header, .rows = {Bytes(memBytes, 0)}};
    for (int i = 0; i < fileBytes; ++i) {
        // 37 is odd, so the values do not repeat within 256 bytes, and a byte that lands in the
        // wrong place shows up. The row starts 0, 37, 74, 111, which a maxValue of 100 turns into
        // 0, 37, 74, 100.
        const auto byte = static_cast<uint8_t>(i * 37 % 256);
        c.file.push_back(static_cast<char>(byte));
        c.rows[0][static_cast<size_t>(i)] = inMemory(byte);
    }
    return c;
}

// Bilevel rows put the first pixel in the highest bit: 1010101010 in P1 becomes 01010101 01 and
// then zeros, so 0x55, 0x40. One-byte ASCII samples wrap modulo 256 before they are clamped: 300
// gives 44, or 40 when maxValue is 40. For the 24-digit sample only the last eight digits matter,
// as 256 divides 10^8, and 78901234 leaves 242. Deep samples are clamped and then scaled with
// rounding: 500 of 1000 gives (500 * 255 + 500) / 1000 = 128.
const RowCase kCases[] = {
    // P1: "0" is white (bit 1), "1" black; every other byte is skipped.
    {.name = "P1 with separators", .file = "P1 3 1\n0 1 1\n"_b, .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 two rows",
     .file = "P1 3 2\n0 1 1\n1 0 0\n"_b,
     .rows = {{0x80, 0, 0, 0}, {0x60, 0, 0, 0}}},
    {.name = "P1 without separators", .file = "P1 3 1\n011"_b, .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 stray characters skipped",
     .file = "P1 3 1\n0x2 1\t1"_b,
     .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 width 10", .file = "P1 10 1\n1010101010\n"_b, .rows = {{0x55, 0x40, 0, 0}}},
    // A "#" opens a comment up to the next LF, as in the header; no byte of it is a pixel.
    {.name = "P1 comment hides its digits",
     .file = "P1 3 1\n0 #10 c\n1 1"_b,
     .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 comment at the raster's start",
     .file = "P1 2 1\n# 1\n01"_b,
     .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 comment not ended by CR",
     .file = "P1 3 1\n0#1\r0\n11"_b,
     .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 hash inside a comment", .file = "P1 2 1\n#1#0\n01"_b, .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 row ends before a comment",
     .file = "P1 24 2\n011110011110011110011110 # 111111111111111111111111\n"
             "000000000000000000000000\n"_b,
     .rows = {{0x86, 0x18, 0x61, 0}, {0xff, 0xff, 0xff, 0}}},
    {.name = "P1 comment across rows",
     .file = "P1 2 2\n0#1\n1# 00\n\n10"_b,
     .rows = {{0x80, 0, 0, 0}, {0x40, 0, 0, 0}}},
    {.name = "P1 last row followed by a comment the file ends in",
     .file = "P1 2 1\n01 # no end"_b,
     .rows = {{0x80, 0, 0, 0}}},
    {.name = "P1 ends inside a comment",
     .file = "P1 3 1\n01 # 1"_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P1 rows need not match lines",
     .file = "P1 2 2\n0\n11\n0"_b,
     .rows = {{0x80, 0, 0, 0}, {0x40, 0, 0, 0}}},
    {.name = "P1 ends early", .file = "P1 3 1\n01"_b, .rows = {}, .status = FLT_ERR_FILE_READ},

    // P4: bits complemented, fill bits of the last byte too.
    {.name = "P4 width 10",
     .file = "P4 10 2\n\xff\xc0\x00\x3f"_b,
     .rows = {{0x00, 0x3f, 0, 0}, {0xff, 0xc0, 0, 0}}},
    {.name = "P4 last row short",
     .file = "P4 10 2\n\xff\xc0\x00"_b,
     .rows = {{0x00, 0x3f, 0, 0}},
     .status = FLT_ERR_FILE_READ},

    // P2 and P3: decimal samples, each ended by a separator.
    {.name = "P2 samples over two lines",
     .file = "P2 3 1 255\n255 0\n17\n"_b,
     .rows = {{255, 0, 17, 0}}},
    {.name = "P2 separator runs, CR LF, TAB",
     .file = "P2 2 1 255\n \t\r\n7\r\n\t 8\n"_b,
     .rows = {{7, 8, 0, 0}}},
    {.name = "P2 byte 255 separates",
     .file = "P2 2 1 255\n7\xff"
             "8\xff"_b,
     .rows = {{7, 8, 0, 0}}},
    {.name = "P2 300 wraps to 44", .file = "P2 1 1 255\n300 "_b, .rows = {{44, 0, 0, 0}}},
    {.name = "P2 wraps then clamps", .file = "P2 2 1 40\n300 39 "_b, .rows = {{40, 39, 0, 0}}},
    {.name = "P2 digits beyond 64 bits wrap",
     .file = "P2 1 1 255\n123456789012345678901234 "_b,
     .rows = {{242, 0, 0, 0}}},
    {.name = "P2 clamps to maxValue 15", .file = "P2 3 1 15\n0 15 16 "_b, .rows = {{0, 15, 15, 0}}},
    {.name = "P2 leading zeros", .file = "P2 1 1 255\n0007 "_b, .rows = {{7, 0, 0, 0}}},
    {.name = "P2 two rows on one line",
     .file = "P2 2 2 255\n1 2 3 4\n"_b,
     .rows = {{1, 2, 0, 0}, {3, 4, 0, 0}}},
    {.name = "P2 hash fails",
     .file = "P2 2 1 255\n7 #8\n8 "_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P2 minus sign fails",
     .file = "P2 2 1 255\n7 -8 "_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P2 letter fails",
     .file = "P2 2 2 255\n1 2\n3 x\n"_b,
     .rows = {{1, 2, 0, 0}},
     .status = FLT_ERR_FILE_READ},
    {.name = "P2 last sample without separator",
     .file = "P2 2 2 255\n1 2\n3 4"_b,
     .rows = {{1, 2, 0, 0}},
     .status = FLT_ERR_FILE_READ},
    {.name = "P2 ends early",
     .file = "P2 3 1 255\n1 2 "_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P3 samples in file order",
     .file = "P3 2 1 255\n1 2 3 4 5 6\n"_b,
     .rows = {{1, 2, 3, 4, 5, 6, 0, 0}}},
    {.name = "P3 clamps every sample",
     .file = "P3 2 1 100\n101 50 200\n100 255 0\n"_b,
     .rows = {{100, 50, 100, 100, 100, 0, 0, 0}}},

    // Deep ASCII samples: clamped to maxValue, then scaled to bytes; none may pass 32 bits.
    {.name = "P2 deep scaled",
     .file = "P2 3 1 65535\n0 65535 32768 "_b,
     .rows = {{0, 255, 128, 0}}},
    {.name = "P2 deep clamped",
     .file = "P2 3 1 1000\n500 1000 5000 "_b,
     .rows = {{128, 255, 255, 0}}},
    {.name = "P2 deep leading zeros",
     .file = "P2 1 1 300\n000000000000000000000300 "_b,
     .rows = {{255, 0, 0, 0}}},
    {.name = "P2 deep largest 32-bit sample",
     .file = "P2 1 1 65535\n4294967295 "_b,
     .rows = {{255, 0, 0, 0}}},
    {.name = "P2 deep sample beyond 32 bits",
     .file = "P2 1 1 65535\n4294967296 "_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P3 deep scaled", .file = "P3 1 1 65535\n65535 0 257\n"_b, .rows = {{255, 0, 1, 0}}},

    // P5 and P6: one byte a sample, clamped; two bytes, most significant first, when deep.
    {.name = "P5 clamps to maxValue 100",
     .file = "P5 3 1 100\n\xc8\x64\x32"_b,
     .rows = {{100, 100, 50, 0}}},
    {.name = "P5 maxValue 255 keeps every byte",
     .file = "P5 3 1 255\n\x00\xff\xc8"_b,
     .rows = {{0, 255, 200, 0}}},
    {.name = "P5 last row short",
     .file = "P5 2 2 255\n\x01\x02\x03"_b,
     .rows = {{1, 2, 0, 0}},
     .status = FLT_ERR_FILE_READ},
    {.name = "P5 deep scaled",
     .file = "P5 2 1 65535\n\xff\xff\x80\x00"_b,
     .rows = {{255, 128, 0, 0}}},
    {.name = "P5 deep clamped",
     .file = "P5 3 1 1000\n\x03\xe8\x01\xf4\xff\xff"_b,
     .rows = {{255, 128, 255, 0}}},
    {.name = "P5 deep short",
     .file = "P5 2 1 65535\n\xff\xff\x80"_b,
     .rows = {},
     .status = FLT_ERR_FILE_READ},
    {.name = "P6 clamps every sample",
     .file = "P6 2 1 100\n\x65\x32\xc8\x64\xff\x00"_b,
     .rows = {{100, 50, 100, 100, 100, 0, 0, 0}}},
    {.name = "P6 deep scaled",
     .file = "P6 1 1 65535\n\x00\x00\x80\x00\xff\xff"_b,
     .rows = {{0, 128, 255, 0}}},
    {.name = "P6 last row short",
     .file = "P6 1 2 255\n\x01\x02\x03\x04\x05"_b,
     .rows = {{1, 2, 3, 0}},
     .status = FLT_ERR_FILE_READ},
    // A block of 32 bytes and a tail, samples above and below maxValue throughout.
    longRow("P4 complements a long row", "P4 300 1\n", 38, 40,
            [](uint8_t bits) { return static_cast<uint8_t>(~bits); }),
    longRow("P6 clamps a long row", "P6 23 1 100\n", 69, 72,
            [](uint8_t sample) { return std::min<uint8_t>(sample, 100); }),
};

// Opens the file, reads its header and reads rows into a strip and line buffer of the sizes that
// fltLoad gives them.
class RowReader : public KernelTest {
protected:
    // The order matters: the header fills in the width, bits per pixel and file line size from
    // which the buffers are then sized. stripFill is what the strip holds before the first row, so
    // a value other than zero shows which bytes a row leaves alone.
    void open(const std::string &bytes, uint8_t stripFill = 0) {
        file = openBytes(bytes);
        state = FltCodecState{};
        ASSERT_EQ(pnmReadHeader(file, &state), FLT_SUCCESS);
        // The strip has room for a single row, matching the count of 1 that readRow() passes.
        state.stripRows = 1;
        state.memLineSize = flt::memLineSize(state.width, state.bitsPerPixel);
        strip.assign(static_cast<size_t>(state.memLineSize), stripFill);
        // The 0x5A bytes are a marker: a line buffer that still holds nothing else after a row was
        // not used for it.
        line.assign(static_cast<size_t>(state.fileLineSize), 0x5A);
        // Rows are read from the file's current position, so this puts it at the first raster byte
        // wherever reading the header left it.
        kernelSeekFile(file, state.headerSize, KERNEL_SEEK_START);
    }

    // Each call writes to the start of the strip, which is not cleared in between. A byte that the
    // reader does not write therefore still holds what the previous row or open() put there.
    int32_t readRow() { return pnmReadRows(file, &state, strip.data(), line.data(), 1); }

    // Reads made for the header are in the same record, so callers note the number of reads before
    // the rows and pass it as first to leave those out.
    std::vector<size_t> readCountsFrom(size_t first) const {
        std::vector<size_t> counts;
        const std::vector<testkernel::CallRecord> reads = testkernel::callsOf(Call::Read);
        for (size_t i = first; i < reads.size(); ++i)
            counts.push_back(static_cast<size_t>(reads[i].count));
        return counts;
    }

    // readLimit splits the reads of the rows as a pipe would (0: no limit).
    void expectRows(const RowCase &c, int32_t readLimit = 0) {
        // An ASSERT inside open() only leaves open() itself; this wrapper ends expectRows too, so
        // no row is read with buffers that were never sized.
        ASSERT_NO_FATAL_FAILURE(open(c.file));
        // Set after open(), so that the limit splits the reads of the raster and not those of the
        // header.
        testkernel::limitReads(readLimit);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const int32_t status = readRow();
            ASSERT_EQ(status, FLT_SUCCESS) << flt::describeStatus(status);
            EXPECT_EQ(strip, c.rows[r]);
        }
        // The listed rows have all succeeded by now, so this one further read pins the failure to
        // the row right after them.
        if (c.status != FLT_SUCCESS) {
            EXPECT_EQ(readRow(), c.status);
        }
        kernelCloseFile(file);
    }

    int32_t file = 0;
    FltCodecState state{};
    Bytes strip, line;
};

// RowReader is also a plain fixture for the TEST_F tests, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class RowReaderCases : public RowReader, public ::testing::WithParamInterface<RowCase> {};

// The ASCII variants decode the same however the file's bytes arrive; binary rows must come whole.
TEST_P(RowReaderCases, DecodesRowByRow) {
    const RowCase &c = GetParam();
    expectRows(c);
    const char type = c.file[1];
    if (type != '1' && type != '2' && type != '3') return;
    // With one byte a read, every number, separator run and comment is cut at each of its bytes,
    // so the reader has to carry its state from read to read. Reads of 2 and 5 bytes place the
    // cuts elsewhere and mix them with whole tokens.
    for (int32_t most : {1, 2, 5}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most));
        testkernel::reset();
        expectRows(c, most);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderCases, ::testing::ValuesIn(kCases), CaseName());

struct BinaryRowCase {
    const char *name;
    std::string file;
    int rows;
    // The bytes of one row in the file, which may differ from those in memory: 10 pixels of P4
    // take 2, and one deep P6 pixel takes 3 samples of 2 bytes, so 6.
    size_t rowBytes;
    // True where the file's bytes differ in form from those in memory: P4 bits are complemented
    // and two-byte samples shrink to one. One-byte samples can be read directly into the strip.
    bool usesLine;
};

const BinaryRowCase kBinaryRowCases[] = {
    {.name = "P4 10 2",
     .file = "P4 10 2\n\xff\xc0\x00\x3f"_b,
     .rows = 2,
     .rowBytes = 2,
     .usesLine = true},
    {.name = "P5 3 2 255",
     .file = "P5 3 2 255\n\x01\x02\x03\x04\x05\x06"_b,
     .rows = 2,
     .rowBytes = 3,
     .usesLine = false},
    {.name = "P6 1 2 255",
     .file = "P6 1 2 255\n\x01\x02\x03\x04\x05\x06"_b,
     .rows = 2,
     .rowBytes = 3,
     .usesLine = false},
    {.name = "P5 1 2 65535",
     .file = "P5 1 2 65535\n\x01\x02\x03\x04"_b,
     .rows = 2,
     .rowBytes = 2,
     .usesLine = true},
    {.name = "P6 1 1 65535",
     .file = "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"_b,
     .rows = 1,
     .rowBytes = 6,
     .usesLine = true},
};

class RowReaderBinaryRow : public RowReader, public ::testing::WithParamInterface<BinaryRowCase> {};

TEST_P(RowReaderBinaryRow, TakesOneReadAndItsBytesGoStraightToTheStrip) {
    const BinaryRowCase &c = GetParam();
    open(c.file);
    const size_t first = testkernel::callsOf(Call::Read).size();
    for (int r = 0; r < c.rows; ++r) ASSERT_EQ(readRow(), FLT_SUCCESS);
    // The parentheses build c.rows entries that all equal rowBytes, where braces would make a list
    // of two numbers. Equality thus demands exactly one read per row, of exactly that row's size.
    EXPECT_EQ(readCountsFrom(first), std::vector<size_t>(static_cast<size_t>(c.rows), c.rowBytes));
    // No raster byte in these cases is 0x5A, so anything read into the line buffer changes it.
    EXPECT_EQ(line != Bytes(line.size(), 0x5A), c.usesLine);
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderBinaryRow, ::testing::ValuesIn(kBinaryRowCases),
                         CaseName());

// Reads ask for what the row still lacks at the least, so none takes a byte of the next row.
struct AsciiReadCase {
    const char *name;
    std::string file;
    // The outer list has one entry per row, the inner one the sizes of that row's reads in order.
    std::vector<std::vector<size_t>> readsPerRow;
};

// A sample counts as one byte at the least, its separator. For the P2 row, 3 bytes take "10 " and
// leave two samples; 2 take "20" and finish none; 2 take "0" and LF and leave one; then "3" and
// its space come singly. Asking for more could run past the row's last separator, and on a pipe
// those bytes could not be put back.
const AsciiReadCase kAsciiReadCases[] = {
    {.name = "P1 3 2", .file = "P1 3 2\n0 1 1\n1 0 0"_b, .readsPerRow = {{3, 1, 1}, {3, 2, 1}}},
    {.name = "P2 3 1 255", .file = "P2 3 1 255\n10 200\n3 "_b, .readsPerRow = {{3, 2, 2, 1, 1}}},
    {.name = "P3 2 1 255", .file = "P3 2 1 255\n1 2 3 4 5 6 "_b, .readsPerRow = {{6, 3, 2, 1}}},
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
    // The line buffer only lends room for one byte here; a result of 0 means the end of the file.
    EXPECT_EQ(kernelReadFile(file, line.data(), 1), 0) << "the rows end where the file ends";
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaderAsciiReads, ::testing::ValuesIn(kAsciiReadCases),
                         CaseName());

// The space after 2 ends the sample and with it the row. The LF behind it must stay unread,
// although the next row will skip it as one more separator.
TEST_F(RowReader, NextRowStartsRightAfterTheLastSeparator) {
    open("P2 2 2 255\n1 2 \n3 4\n"_b);
    ASSERT_EQ(readRow(), FLT_SUCCESS);
    uint8_t next = 0;
    ASSERT_EQ(kernelReadFile(file, &next, 1), 1);
    EXPECT_EQ(next, '\n');
    kernelCloseFile(file);
}

// Every byte that holds a pixel is written whole; fltLoad clears the fill after them.
struct BeyondTheRowCase {
    const char *name;
    std::string file;
    Bytes row;
};

// The strip starts as 0xA5 throughout. P4's 0x1f has three white pixels and five set fill bits,
// and its complement is 0xE0. Binary and P1 rows leave the bytes after the pixels at 0xA5, while
// P2 and P3 rows set them to zero.
const BeyondTheRowCase kBeyondTheRowCases[] = {
    {.name = "P1 3 1",
     .file = "P1 3 1\n011"_b,
     .row = {0x80, 0xA5, 0xA5, 0xA5}},  // the bits after the pixels are cleared
    {.name = "P4 3 1",
     .file = "P4 3 1\n\x1f"_b,
     .row = {0xE0, 0xA5, 0xA5, 0xA5}},  // fill bits come from the file
    {.name = "P5 3 1 255", .file = "P5 3 1 255\n\x01\x02\x03"_b, .row = {1, 2, 3, 0xA5}},
    {.name = "P6 1 1 255", .file = "P6 1 1 255\n\x01\x02\x03"_b, .row = {1, 2, 3, 0xA5}},
    {.name = "P2 3 1 255", .file = "P2 3 1 255\n1 2 3 "_b, .row = {1, 2, 3, 0}},
    {.name = "P3 1 1 255", .file = "P3 1 1 255\n1 2 3 "_b, .row = {1, 2, 3, 0}},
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

// Each raster here is complete, so the row would succeed if its read did, and the error can only
// come from the failed read.
TEST_F(RowReader, FailedReadFailsTheRow) {
    for (const std::string &bytes : {"P1 2 1\n01"_b, "P2 2 1 255\n1 2 "_b, "P4 8 1\n\x01"_b,
                                     "P5 2 1 255\n\x01\x02"_b, "P6 1 1 65535\n123456"_b}) {
        SCOPED_TRACE(bytes);
        // gtest runs SetUp once for the whole test; repeating it starts every variant as a test of
        // its own would.
        SetUp();
        open(bytes);
        // The count includes the reads already made for the header, so one more is the first read
        // of the row: after two header reads, the third fails.
        testkernel::failNth(Call::Read,
                            static_cast<int>(testkernel::callsOf(Call::Read).size()) + 1);
        EXPECT_EQ(readRow(), FLT_ERR_FILE_READ);
        kernelCloseFile(file);
    }
}

// The header reader refuses rows without pixels; a state that holds them still reads nothing.
TEST_F(RowReader, WidthZeroReadsNothing) {
    open("P6 1 1 255\nabc"_b);
    // Changed only after open(), which needs a header that the header reader accepts.
    state.width = 0;
    state.memLineSize = 0;
    // Counts kernel calls of every kind, so even a seek or a read of zero bytes would fail the
    // test. The raster does hold bytes that could be read.
    const size_t before = testkernel::callCount();
    EXPECT_EQ(readRow(), FLT_SUCCESS);
    EXPECT_EQ(testkernel::callCount(), before);
    kernelCloseFile(file);
}

}  // namespace
