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

struct HeaderCase : testsupport::NamedCase {
    std::string bytes;
    int32_t status;
    // Expected words on success.
    int32_t width = 0, height = 0, maxValue = 0, colors = 0, bitsPerPixel = 0, fileLineSize = 0,
            headerSize = 0, format = 0;
};

const HeaderCase kCases[] = {
    {"P5 with LF", "P5\n8 8\n255\n"_b, FLT_SUCCESS, 8, 8, 255, 256, 8, 8, 11, 105},
    {"P1 comment before numbers", "P1\n# c\n3 2\n"_b, FLT_SUCCESS, 3, 2, 0, 2, 1, 3, 11, 102},
    {"P2 two spaces", "P2\n4  3  15\n"_b, FLT_SUCCESS, 4, 3, 15, 16, 8, 4, 12, 104},
    {"P2 tab and CR LF", "P2\n4\t3\r\n15\n"_b, FLT_SUCCESS, 4, 3, 15, 16, 8, 4, 11, 104},
    {"P3 byte 255 separates",
     "P3 2\xff"
     "1 9 "_b,
     FLT_SUCCESS, 2, 1, 9, 0, 24, 6, 9, 106},
    {"comment joins digits", "P5 1#x\n2 1 7 "_b, FLT_SUCCESS, 12, 1, 7, 8, 8, 12, 13, 105},
    {"P4 CR LF ends at CR", "P4\n10 2\r\n"_b, FLT_SUCCESS, 10, 2, 0, 2, 1, 2, 8, 103},
    {"digit right after magic", "P57 1 255 "_b, FLT_SUCCESS, 7, 1, 255, 256, 8, 7, 10, 105},
    {"leading zeros", "P5 008 1 255 "_b, FLT_SUCCESS, 8, 1, 255, 256, 8, 8, 13, 105},
    {"ends inside a comment", "P5 3 2 #no end"_b, FLT_SUCCESS, 3, 2, 0, 1, 8, 3, 14, 105},
    {"ends after last digits", "P6 3 2 255"_b, FLT_SUCCESS, 3, 2, 255, 0, 24, 9, 10, 107},
    {"comment after last number", "P5 3 2 255#c\n\n"_b, FLT_SUCCESS, 3, 2, 255, 256, 8, 3, 14, 105},
    {"16-bit P5", "P5 3 2 65535 "_b, FLT_SUCCESS, 3, 2, 65535, 256, 8, 6, 13, 105},
    {"16-bit P6", "P6 3 2 1000 "_b, FLT_SUCCESS, 3, 2, 1000, 0, 24, 18, 12, 107},
    {"16-bit P2 keeps one slot a sample", "P2 3 2 65535 "_b, FLT_SUCCESS, 3, 2, 65535, 256, 8, 3,
     13, 104},
    {"P5 maxValue 0", "P5 1 1 0 "_b, FLT_SUCCESS, 1, 1, 0, 1, 8, 1, 9, 105},
    {"no rows", "P5 3 0 255 "_b, FLT_SUCCESS, 3, 0, 255, 256, 8, 3, 11, 105},
    {"no rows and no pixels", "P6 0 0 255 "_b, FLT_SUCCESS, 0, 0, 255, 0, 24, 0, 11, 107},
    {"ends right after the height's first digit", "P4 5 3"_b, FLT_SUCCESS, 5, 3, 0, 2, 1, 1, 6,
     103},
    {"ends in a comment inside the height", "P5 5 3#c"_b, FLT_SUCCESS, 5, 3, 0, 1, 8, 5, 8, 105},
    {"largest width of a P5", "P5 2147483644 1 255 "_b, FLT_SUCCESS, 2147483644, 1, 255, 256, 8,
     2147483644, 20, 105},

    {"one byte", "P"_b, FLT_ERR_FILE_READ},
    {"empty", ""_b, FLT_ERR_FILE_READ},
    {"GIF", "GIF89a"_b, FLT_ERR_FILE_FORMAT},
    {"lower-case p", "p5 1 1 255 "_b, FLT_ERR_FILE_FORMAT},
    {"P0", "P0 1 1 "_b, FLT_ERR_FILE_FORMAT},
    {"P7", "P7 1 1 "_b, FLT_ERR_FILE_FORMAT},
    // A file that ends before the height's first digit is no image of no rows.
    {"magic only", "P6"_b, FLT_ERR_BAD_HEADER},
    {"ends after the magic's separator", "P2\n"_b, FLT_ERR_BAD_HEADER},
    {"ends inside the width", "P6\n7"_b, FLT_ERR_BAD_HEADER},
    {"ends after the width", "P6\n7 "_b, FLT_ERR_BAD_HEADER},
    {"ends after a width of 0", "P1 0"_b, FLT_ERR_BAD_HEADER},
    {"ends in a comment before the height", "P3 7 #c"_b, FLT_ERR_BAD_HEADER},
    {"ends in a comment after the magic", "P5#c\n"_b, FLT_ERR_BAD_HEADER},
    {"letter among numbers", "P5 8 x 255 "_b, FLT_ERR_BAD_HEADER},
    {"minus sign", "P5 -8 8 255 "_b, FLT_ERR_BAD_HEADER},
    {"plus sign", "P5 +8 8 255 "_b, FLT_ERR_BAD_HEADER},
    {"vertical tab", "P5 8\v8 255 "_b, FLT_ERR_BAD_HEADER},
    {"form feed", "P5 8\f8 255 "_b, FLT_ERR_BAD_HEADER},
    {"byte 128",
     "P5 8 \x80"
     "8 255 "_b,
     FLT_ERR_BAD_HEADER},
    {"byte 254",
     "P5 8 8\xfe"
     "255 "_b,
     FLT_ERR_BAD_HEADER},
    {"NUL",
     "P5 8\0"
     "8 255 "_b,
     FLT_ERR_BAD_HEADER},
    {"rows without pixels", "P4 0 2147483647 "_b, FLT_ERR_BAD_HEADER},
    {"one row without pixels", "P5 0 1 255 "_b, FLT_ERR_BAD_HEADER},
    {"rows without pixels, ends before maxValue", "P3 0 2"_b, FLT_ERR_BAD_HEADER},
    {"number beyond 32 bits", "P5 99999999999 1 255 "_b, FLT_ERR_BAD_HEADER},
    {"width above 2^31-1", "P5 2147483648 1 255 "_b, FLT_ERR_BAD_HEADER},
    {"height above 2^31-1", "P5 1 2147483648 255 "_b, FLT_ERR_BAD_HEADER},
    {"maxValue above 65535", "P5 1 1 65536 "_b, FLT_ERR_BAD_HEADER},
    {"memory row beyond 32 bits", "P6 2147483647 1 255 "_b, FLT_ERR_BAD_HEADER},
    {"file row beyond 32 bits", "P6 400000000 1 65535 "_b, FLT_ERR_BAD_HEADER},
    {"image beyond 32 bits", "P5 65536 65536 255 "_b, FLT_ERR_BAD_HEADER},
    {"P4 image beyond 32 bits", "P4 1048576 65536 "_b, FLT_ERR_BAD_HEADER},
};

class HeaderReader : public KernelTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderReader, ReadsOrRefuses) {
    const HeaderCase &c = GetParam();
    const int32_t file = openBytes(c.bytes);
    FltCodecState state{};
    state.pageNumber = 3;
    const int32_t status = pnmReadHeader(file, &state);
    ASSERT_EQ(status, c.status) << flt::describeStatus(status);
    if (status == FLT_SUCCESS) {
        EXPECT_EQ(state.width, c.width);
        EXPECT_EQ(state.height, c.height);
        EXPECT_EQ(state.maxValue, c.maxValue);
        EXPECT_EQ(state.colors, c.colors);
        EXPECT_EQ(state.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(state.fileLineSize, c.fileLineSize);
        EXPECT_EQ(state.headerSize, c.headerSize);
        EXPECT_EQ(state.format, c.format);
        EXPECT_EQ(state.pnmType, c.bytes[1] - '0');
        EXPECT_EQ(state.pageNumber, 1);
        EXPECT_EQ(state.totalPages, 1);
        EXPECT_EQ(state.colorOrder, 0);
        EXPECT_EQ(state.orientation, 0);
    }
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderReader, ::testing::ValuesIn(kCases), CaseName());

class HeaderReaderCalls : public KernelTest {};

TEST_F(HeaderReaderCalls, SeeksToStartThenReadsTwoThenOneAtATime) {
    const int32_t file = openBytes("P4 3 2\nXY");
    kernelSeekFile(file, 5, KERNEL_SEEK_START);
    const size_t first = testkernel::callCount();
    FltCodecState state{};
    ASSERT_EQ(pnmReadHeader(file, &state), FLT_SUCCESS);
    const auto &calls = testkernel::calls();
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
    EXPECT_EQ(calls.size() - first, 2u + 5u);
}

TEST_F(HeaderReaderCalls, StopsAtTheBadByte) {
    const int32_t file = openBytes("P5 8 x 255 ");
    FltCodecState state{};
    EXPECT_EQ(pnmReadHeader(file, &state), FLT_ERR_BAD_HEADER);
    EXPECT_EQ(state.headerSize, 6) << "the bad byte is the last one read";
    EXPECT_EQ(testkernel::callsOf(Call::Read).size(), 5u);
}

// A read of nothing is the end of the file, which ends a header whose height has begun; a read
// that fails is a failure, or the load would go on with the numbers cut short, or take header
// bytes for pixels.
struct ShortReadCase : testsupport::NamedCase {
    testkernel::Fault fault;
    int failingRead;  // of "P5 8 8 255 ": 1 the magic, then one byte a read
    int32_t status;
    int32_t height;
};

const ShortReadCase kShortReadCases[] = {
    {"end of the file after the height's digit", testkernel::Fault::Short, 6, FLT_SUCCESS, 8},
    {"failed read after the height's digit", testkernel::Fault::Fail, 6, FLT_ERR_FILE_READ, 8},
    {"end of the file before the height", testkernel::Fault::Short, 4, FLT_ERR_BAD_HEADER, 0},
    {"failed read before the height", testkernel::Fault::Fail, 4, FLT_ERR_FILE_READ, 0},
};

class HeaderReaderShortRead : public KernelTest,
                              public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(HeaderReaderShortRead, EndsWhereTheReadsStop) {
    const ShortReadCase &c = GetParam();
    const int32_t file = openBytes("P5 8 8 255 ");
    testkernel::failNth(Call::Read, c.failingRead, c.fault);
    FltCodecState state{};
    EXPECT_EQ(pnmReadHeader(file, &state), c.status);
    EXPECT_EQ(state.width, 8);
    EXPECT_EQ(state.height, c.height);
    EXPECT_EQ(state.headerSize, c.failingRead);
    EXPECT_EQ(testkernel::callsOf(Call::Read).size(), static_cast<size_t>(c.failingRead))
        << "no byte is read after it";
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderReaderShortRead, ::testing::ValuesIn(kShortReadCases),
                         CaseName());

}  // namespace
