/*
 * Checks pnmReadHeader from three sides: what it stores in an FltCodecState for headers it takes,
 * which status it returns for those it refuses, and which kernel calls it makes on the way. A
 * table of byte strings drives the first test, which opens each string as a file, runs the reader
 * and compares the state field by field. The later tests look at the logged calls, or make a
 * chosen read come up short or fail. Their counts depend on the reader taking the two magic bytes
 * in one read and then one byte a read.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "filter/status_text.h"
#include "pnm/codec.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;

// The table names these fields in its initializers, and C++ wants them in the order of
// declaration, so moving a field here means moving it in each case as well. A field that a case
// leaves out takes its default.
struct HeaderCase {
    const char *name;
    // Some literals in the table are split right after a hex escape, because such an escape
    // swallows all the hex digits that follow: "\xff1" would be one character, not byte 255 and
    // the digit 1. The suffix applies to the joined literal.
    std::string bytes;
    // Refused cases give only this and leave the words below at 0; the test does not compare those
    // words unless the status is FLT_SUCCESS.
    int32_t status;
    // Expected words on success.
    int32_t width = 0, height = 0, maxValue = 0, colors = 0, bitsPerPixel = 0, fileLineSize = 0,
            headerSize = 0, format = 0;
};

// A comment, its newline included, drops out of the middle of a number: "1#x\n2" reads as 12, and
// "255#c\n\n" goes on to the second newline, 14 bytes in. Space, tab, CR, LF and byte 255 separate
// numbers, and several in a row count as one gap. After the last number just one separator is
// taken, so "P4\n10 2\r\n" ends at the CR with a headerSize of 8 and the LF stays unread. Width
// 2147483644 is the largest multiple of 4 below 2^31.
const HeaderCase kCases[] = {
    {.name = "P5 with LF",
     .bytes = "P5\n8 8\n255\n"_b,
     .status = FLT_SUCCESS,
     .width = 8,
     .height = 8,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 8,
     .headerSize = 11,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "P1 comment before numbers",
     .bytes = "P1\n# c\n3 2\n"_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 0,
     .colors = 2,
     .bitsPerPixel = 1,
     .fileLineSize = 3,
     .headerSize = 11,
     .format = FLT_FORMAT_PBM_ASCII},
    {.name = "P2 two spaces",
     .bytes = "P2\n4  3  15\n"_b,
     .status = FLT_SUCCESS,
     .width = 4,
     .height = 3,
     .maxValue = 15,
     .colors = 16,
     .bitsPerPixel = 8,
     .fileLineSize = 4,
     .headerSize = 12,
     .format = FLT_FORMAT_PGM_ASCII},
    {.name = "P2 tab and CR LF",
     .bytes = "P2\n4\t3\r\n15\n"_b,
     .status = FLT_SUCCESS,
     .width = 4,
     .height = 3,
     .maxValue = 15,
     .colors = 16,
     .bitsPerPixel = 8,
     .fileLineSize = 4,
     .headerSize = 11,
     .format = FLT_FORMAT_PGM_ASCII},
    {.name = "P3 byte 255 separates",
     .bytes = "P3 2\xff"
              "1 9 "_b,
     .status = FLT_SUCCESS,
     .width = 2,
     .height = 1,
     .maxValue = 9,
     .colors = 0,
     .bitsPerPixel = 24,
     .fileLineSize = 6,
     .headerSize = 9,
     .format = FLT_FORMAT_PPM_ASCII},
    {.name = "comment joins digits",
     .bytes = "P5 1#x\n2 1 7 "_b,
     .status = FLT_SUCCESS,
     .width = 12,
     .height = 1,
     .maxValue = 7,
     .colors = 8,
     .bitsPerPixel = 8,
     .fileLineSize = 12,
     .headerSize = 13,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "P4 CR LF ends at CR",
     .bytes = "P4\n10 2\r\n"_b,
     .status = FLT_SUCCESS,
     .width = 10,
     .height = 2,
     .maxValue = 0,
     .colors = 2,
     .bitsPerPixel = 1,
     .fileLineSize = 2,
     .headerSize = 8,
     .format = FLT_FORMAT_PBM_BINARY},
    {.name = "digit right after magic",
     .bytes = "P57 1 255 "_b,
     .status = FLT_SUCCESS,
     .width = 7,
     .height = 1,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 7,
     .headerSize = 10,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "leading zeros",
     .bytes = "P5 008 1 255 "_b,
     .status = FLT_SUCCESS,
     .width = 8,
     .height = 1,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 8,
     .headerSize = 13,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "ends inside a comment",
     .bytes = "P5 3 2 #no end"_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 0,
     .colors = 1,
     .bitsPerPixel = 8,
     .fileLineSize = 3,
     .headerSize = 14,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "ends after last digits",
     .bytes = "P6 3 2 255"_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 255,
     .colors = 0,
     .bitsPerPixel = 24,
     .fileLineSize = 9,
     .headerSize = 10,
     .format = FLT_FORMAT_PPM_BINARY},
    {.name = "comment after last number",
     .bytes = "P5 3 2 255#c\n\n"_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 3,
     .headerSize = 14,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "16-bit P5",
     .bytes = "P5 3 2 65535 "_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 65535,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 6,
     .headerSize = 13,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "16-bit P6",
     .bytes = "P6 3 2 1000 "_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 1000,
     .colors = 0,
     .bitsPerPixel = 24,
     .fileLineSize = 18,
     .headerSize = 12,
     .format = FLT_FORMAT_PPM_BINARY},
    {.name = "16-bit P2 keeps one slot a sample",
     .bytes = "P2 3 2 65535 "_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 2,
     .maxValue = 65535,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 3,
     .headerSize = 13,
     .format = FLT_FORMAT_PGM_ASCII},
    {.name = "P5 maxValue 0",
     .bytes = "P5 1 1 0 "_b,
     .status = FLT_SUCCESS,
     .width = 1,
     .height = 1,
     .maxValue = 0,
     .colors = 1,
     .bitsPerPixel = 8,
     .fileLineSize = 1,
     .headerSize = 9,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "no rows",
     .bytes = "P5 3 0 255 "_b,
     .status = FLT_SUCCESS,
     .width = 3,
     .height = 0,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 3,
     .headerSize = 11,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "no rows and no pixels",
     .bytes = "P6 0 0 255 "_b,
     .status = FLT_SUCCESS,
     .width = 0,
     .height = 0,
     .maxValue = 255,
     .colors = 0,
     .bitsPerPixel = 24,
     .fileLineSize = 0,
     .headerSize = 11,
     .format = FLT_FORMAT_PPM_BINARY},
    {.name = "ends right after the height's first digit",
     .bytes = "P4 5 3"_b,
     .status = FLT_SUCCESS,
     .width = 5,
     .height = 3,
     .maxValue = 0,
     .colors = 2,
     .bitsPerPixel = 1,
     .fileLineSize = 1,
     .headerSize = 6,
     .format = FLT_FORMAT_PBM_BINARY},
    {.name = "ends in a comment inside the height",
     .bytes = "P5 5 3#c"_b,
     .status = FLT_SUCCESS,
     .width = 5,
     .height = 3,
     .maxValue = 0,
     .colors = 1,
     .bitsPerPixel = 8,
     .fileLineSize = 5,
     .headerSize = 8,
     .format = FLT_FORMAT_PGM_BINARY},
    {.name = "largest width of a P5",
     .bytes = "P5 2147483644 1 255 "_b,
     .status = FLT_SUCCESS,
     .width = 2147483644,
     .height = 1,
     .maxValue = 255,
     .colors = 256,
     .bitsPerPixel = 8,
     .fileLineSize = 2147483644,
     .headerSize = 20,
     .format = FLT_FORMAT_PGM_BINARY},

    {.name = "one byte", .bytes = "P"_b, .status = FLT_ERR_FILE_READ},
    {.name = "empty", .bytes = ""_b, .status = FLT_ERR_FILE_READ},
    {.name = "GIF", .bytes = "GIF89a"_b, .status = FLT_ERR_FILE_FORMAT},
    {.name = "lower-case p", .bytes = "p5 1 1 255 "_b, .status = FLT_ERR_FILE_FORMAT},
    {.name = "P0", .bytes = "P0 1 1 "_b, .status = FLT_ERR_FILE_FORMAT},
    {.name = "P7", .bytes = "P7 1 1 "_b, .status = FLT_ERR_FILE_FORMAT},
    // A file that ends before the height's first digit is no image of no rows.
    {.name = "magic only", .bytes = "P6"_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "ends after the magic's separator", .bytes = "P2\n"_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "ends inside the width", .bytes = "P6\n7"_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "ends after the width", .bytes = "P6\n7 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "ends after a width of 0", .bytes = "P1 0"_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "ends in a comment before the height",
     .bytes = "P3 7 #c"_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "ends in a comment after the magic",
     .bytes = "P5#c\n"_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "letter among numbers", .bytes = "P5 8 x 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "minus sign", .bytes = "P5 -8 8 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "plus sign", .bytes = "P5 +8 8 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "vertical tab", .bytes = "P5 8\v8 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "form feed", .bytes = "P5 8\f8 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "byte 128",
     .bytes = "P5 8 \x80"
              "8 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "byte 254",
     .bytes = "P5 8 8\xfe"
              "255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "NUL",
     .bytes = "P5 8\0"
              "8 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "rows without pixels", .bytes = "P4 0 2147483647 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "one row without pixels", .bytes = "P5 0 1 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "rows without pixels, ends before maxValue",
     .bytes = "P3 0 2"_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "number beyond 32 bits",
     .bytes = "P5 99999999999 1 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "width above 2^31-1", .bytes = "P5 2147483648 1 255 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "height above 2^31-1",
     .bytes = "P5 1 2147483648 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "maxValue above 65535", .bytes = "P5 1 1 65536 "_b, .status = FLT_ERR_BAD_HEADER},
    {.name = "memory row beyond 32 bits",
     .bytes = "P6 2147483647 1 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "file row beyond 32 bits",
     .bytes = "P6 400000000 1 65535 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "image beyond 32 bits",
     .bytes = "P5 65536 65536 255 "_b,
     .status = FLT_ERR_BAD_HEADER},
    {.name = "P4 image beyond 32 bits",
     .bytes = "P4 1048576 65536 "_b,
     .status = FLT_ERR_BAD_HEADER},
};

// KernelTest supplies openBytes, and WithParamInterface adds GetParam() for the table's cases.
class HeaderReader : public KernelTest, public ::testing::WithParamInterface<HeaderCase> {};

// The status tells the stage of the refusal: fewer than two bytes give FLT_ERR_FILE_READ, an
// unknown magic FLT_ERR_FILE_FORMAT, and trouble after the magic FLT_ERR_BAD_HEADER. Sizes belong
// to the last kind. A P6 row of 400000000 pixels at maxValue 65535 takes 400000000 * 3 * 2 =
// 2400000000 bytes, above 2^31-1, and a P5 of 65536 x 65536 takes 2^32 bytes.
TEST_P(HeaderReader, ReadsOrRefuses) {
    const HeaderCase &c = GetParam();
    const int32_t file = openBytes(c.bytes);
    FltCodecState state{};
    // Starts at a page other than 1, so that the check for 1 below proves that the reader sets it.
    state.pageNumber = 3;
    const int32_t status = pnmReadHeader(file, &state);
    // Stops the test on a wrong status, since the fields mean nothing then.
    ASSERT_EQ(status, c.status) << flt::describeStatus(status);
    if (status == FLT_SUCCESS) {
        EXPECT_EQ(state.width, c.width);
        // 0 rows are accepted with any width in the table, 0 included, but a width of 0 with one
        // row or more is refused.
        EXPECT_EQ(state.height, c.height);
        // Stays 0 for P1 and P4, whose headers have no such number, and for a gray header that
        // ends before it.
        EXPECT_EQ(state.maxValue, c.maxValue);
        // Gray types have maxValue + 1 colors, held at 256: 15 gives 16, 65535 gives 256, and a
        // missing maxValue gives 1. Bilevel types have 2, and color types 0.
        EXPECT_EQ(state.colors, c.colors);
        // Depends on the type alone: 1, 8 or 24. A 16-bit P5 still expects 8 and a 16-bit P6 24,
        // so this can't be used to work out the size of a row in the file.
        EXPECT_EQ(state.bitsPerPixel, c.bitsPerPixel);
        // Binary rows are counted in file bytes: a P4 row of 10 pixels packs into 2, and a P6 row
        // of 3 pixels at maxValue 1000 takes 3 * 3 * 2 = 18. The text types count one for each
        // sample whatever the maxValue, so a P2 row of 3 at 65535 stays 3.
        EXPECT_EQ(state.fileLineSize, c.fileLineSize);
        // Counts the bytes consumed, comments and closing separator included. When the file ends
        // first there is no separator to count: "P6 3 2 255" gives 10.
        EXPECT_EQ(state.headerSize, c.headerSize);
        EXPECT_EQ(state.format, c.format);
        // The digit of the magic is the type, so '5' gives 5. Index 1 exists here because a case
        // that succeeds has at least its two magic bytes.
        EXPECT_EQ(state.pnmType, c.bytes[1] - '0');
        EXPECT_EQ(state.pageNumber, 1);
        EXPECT_EQ(state.totalPages, 1);
        EXPECT_EQ(state.colorOrder, 0);
        EXPECT_EQ(state.orientation, 0);
    }
    kernelCloseFile(file);
}

// GoogleTest wants unique test names made of letters, digits and underscores, while the case names
// hold spaces and punctuation, so CaseName() supplies the name. Keep the names in a table
// distinct.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderReader, ::testing::ValuesIn(kCases), CaseName());

class HeaderReaderCalls : public KernelTest {};

// Pins down the exact sequence of calls, because a reader that took larger blocks would run past
// the header into the pixels.
TEST_F(HeaderReaderCalls, SeeksToStartThenReadsTwoThenOneAtATime) {
    const int32_t file = openBytes("P4 3 2\nXY");
    // Moves away from the start, so the header can be read only if the reader seeks back itself.
    kernelSeekFile(file, 5, KERNEL_SEEK_START);
    // Taken after the test's own seek, so that index first is the reader's first call.
    const size_t first = testkernel::callCount();
    FltCodecState state{};
    ASSERT_EQ(pnmReadHeader(file, &state), FLT_SUCCESS);
    const auto &calls = testkernel::calls();
    // Guards the indexing below: without at least three new calls, calls[first + 1] or the loop
    // would have nothing to check.
    ASSERT_GT(calls.size(), first + 2);
    EXPECT_EQ(calls[first].call, Call::Seek);
    EXPECT_EQ(calls[first].count, 0);
    EXPECT_EQ(calls[first + 1].call, Call::Read);
    EXPECT_EQ(calls[first + 1].count, 2);
    for (size_t i = first + 2; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].call, Call::Read);
        EXPECT_EQ(calls[i].count, 1);
    }
    // The separator after the height ends the header: no byte of pixel data is read.
    EXPECT_EQ(state.headerSize, 7);
    // One seek and the read of the magic, then five single bytes: the space, '3', the space, '2'
    // and the newline. 'X' and 'Y' stay unread.
    EXPECT_EQ(calls.size() - first, 2u + 5u);
}

// A refused header also ends at once: nothing after the 'x' is fetched, though more numbers
// follow.
TEST_F(HeaderReaderCalls, StopsAtTheBadByte) {
    const int32_t file = openBytes("P5 8 x 255 ");
    FltCodecState state{};
    EXPECT_EQ(pnmReadHeader(file, &state), FLT_ERR_BAD_HEADER);
    EXPECT_EQ(state.headerSize, 6) << "the bad byte is the last one read";
    // One read for the magic, then the space, '8', the space and 'x': five reads for six bytes.
    EXPECT_EQ(testkernel::callsOf(Call::Read).size(), 5u);
}

// A read of nothing is the end of the file, which ends a header whose height has begun; a read
// that fails is a failure, or the load would go on with the numbers cut short, or take header
// bytes for pixels.
struct ShortReadCase {
    const char *name;
    // Short makes a one-byte read deliver nothing, which the reader takes for the end of the file;
    // Fail makes the same read return an error.
    testkernel::Fault fault;
    int failingRead;  // of "P5 8 8 255 ": 1 the magic, then one byte a read
    int32_t status;
    // Expected in the state even when the call is refused: 8 once the height's digit has been
    // read, 0 before that.
    int32_t height;
};

// Read 4 would fetch the space after the width, and read 6 the space after the height. Each
// position is tried with both faults, so the pairs differ only in how the read ends.
const ShortReadCase kShortReadCases[] = {
    {.name = "end of the file after the height's digit",
     .fault = testkernel::Fault::Short,
     .failingRead = 6,
     .status = FLT_SUCCESS,
     .height = 8},
    {.name = "failed read after the height's digit",
     .fault = testkernel::Fault::Fail,
     .failingRead = 6,
     .status = FLT_ERR_FILE_READ,
     .height = 8},
    {.name = "end of the file before the height",
     .fault = testkernel::Fault::Short,
     .failingRead = 4,
     .status = FLT_ERR_BAD_HEADER,
     .height = 0},
    {.name = "failed read before the height",
     .fault = testkernel::Fault::Fail,
     .failingRead = 4,
     .status = FLT_ERR_FILE_READ,
     .height = 0},
};

class HeaderReaderShortRead : public KernelTest,
                              public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(HeaderReaderShortRead, EndsWhereTheReadsStop) {
    const ShortReadCase &c = GetParam();
    const int32_t file = openBytes("P5 8 8 255 ");
    testkernel::failNth(Call::Read, c.failingRead, c.fault);
    FltCodecState state{};
    EXPECT_EQ(pnmReadHeader(file, &state), c.status);
    // Holds for all the cases, because read 3 has already delivered the width's digit.
    EXPECT_EQ(state.width, 8);
    EXPECT_EQ(state.height, c.height);
    // The two numbers agree because the magic is two bytes in one read and the faulty read adds
    // none: with read 6 at fault, 2 + 4 single bytes = 6.
    EXPECT_EQ(state.headerSize, c.failingRead);
    EXPECT_EQ(testkernel::callsOf(Call::Read).size(), static_cast<size_t>(c.failingRead))
        << "no byte is read after it";
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderReaderShortRead, ::testing::ValuesIn(kShortReadCases),
                         CaseName());

}  // namespace
