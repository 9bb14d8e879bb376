/*
 * Checks what fltInfo reports for a PNM file and what it leaves behind. The fixture fills the file
 * information with a known byte pattern, opens the test's bytes through the kernel, calls fltInfo
 * and closes the handle. The cases then compare the record, the operation codes the recorder saw
 * and the resources still held. A described file overwrites part of the record, while a refused
 * one must leave it whole. The last two tests cover a file that does not stand at its start, and a
 * first operation that gives nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/codec_state.h"
#include "filter/status_text.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/op_recorder.h"

namespace {

using testkernel::Call;

class Info : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        oprecorder::reset();
        // With 0x5A in each byte an untouched int32_t reads 0x5A5A5A5A, so a field that was
        // skipped can be told from one that was set to 0.
        std::memset(&info, 0x5A, sizeof info);
        std::memset(&request, 0, sizeof request);
        request.fileInfo = &info;
        // Success writes 1 here, so a 3 that survives shows that pageNumber was not written.
        request.pageNumber = 3;
    }

    // The request keeps the number of the handle after the close, and the refusal test compares it
    // with the recorded operation.
    int32_t describe(const std::string &bytes) {
        request.fileHandle = openBytes(bytes);
        const int32_t status = fltInfo(&request);
        kernelCloseFile(request.fileHandle);
        return status;
    }

    FltFileInfo info{};
    FltInfoRequest request{};
};

const std::vector<int32_t> kDescribeOps = {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD,
                                           FLT_OP_READ_HEADER, FLT_OP_END_LOAD};

struct DescribeCase {
    const char *name;
    std::string bytes;
    // imageSize is the height times a row padded to four bytes: 5 pixels of 24 bits take 15 bytes,
    // padded to 16, and three rows make 48.
    int32_t format, width, height, bitsPerPixel, imageSize;
};

// Only the first case carries samples. The others end with the header, which must be enough for a
// description.
const DescribeCase kDescribeCases[] = {
    {.name = "P5 8 x 8",
     .bytes = "P5\n8 8\n255\n" + std::string(64, '\x10'),
     .format = FLT_FORMAT_PGM_BINARY,
     .width = 8,
     .height = 8,
     .bitsPerPixel = 8,
     .imageSize = 64},
    {.name = "P6 rows of 16 bytes",
     .bytes = "P6 5 3 255\n",
     .format = FLT_FORMAT_PPM_BINARY,
     .width = 5,
     .height = 3,
     .bitsPerPixel = 24,
     .imageSize = 48},
    {.name = "P1 rows of 4 bytes",
     .bytes = "P1 10 2\n",
     .format = FLT_FORMAT_PBM_ASCII,
     .width = 10,
     .height = 2,
     .bitsPerPixel = 1,
     .imageSize = 8},
    {.name = "P4 rows of 8 bytes",
     .bytes = "P4 33 2\n",
     .format = FLT_FORMAT_PBM_BINARY,
     .width = 33,
     .height = 2,
     .bitsPerPixel = 1,
     .imageSize = 16},
    {.name = "P2",
     .bytes = "P2 3 1 15\n",
     .format = FLT_FORMAT_PGM_ASCII,
     .width = 3,
     .height = 1,
     .bitsPerPixel = 8,
     .imageSize = 4},
    {.name = "P3",
     .bytes = "P3 1 1 255\n",
     .format = FLT_FORMAT_PPM_ASCII,
     .width = 1,
     .height = 1,
     .bitsPerPixel = 24,
     .imageSize = 4},
};

class InfoDescribes : public Info, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(InfoDescribes, EachVariant) {
    const DescribeCase &c = GetParam();
    ASSERT_EQ(describe(c.bytes), FLT_SUCCESS);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.imageSize, c.imageSize);
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(info.colorOrder, 0);
    EXPECT_EQ(info.pageNumber, 1);
    EXPECT_EQ(info.totalPages, 1);
    EXPECT_EQ(request.pageNumber, 1) << "page 3 was asked for; a PNM file has one";
    EXPECT_EQ(static_cast<uint8_t>(info.infoText[0]), 0x5A) << "infoText is left alone";
    EXPECT_EQ(static_cast<uint8_t>(info.hostArea0[0]), 0x5A) << "host fields are left alone";
    EXPECT_EQ(oprecorder::opCodes(), kDescribeOps);
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoDescribes, ::testing::ValuesIn(kDescribeCases), CaseName());

struct RefusalCase {
    const char *name;
    std::string bytes;
    int32_t status;
};

const RefusalCase kRefusalCases[] = {
    {.name = "not PNM", .bytes = "GIF89a", .status = FLT_ERR_FILE_FORMAT},
    {.name = "letter among the numbers", .bytes = "P5 8 x 255\n", .status = FLT_ERR_BAD_HEADER},
    {.name = "one byte", .bytes = "P", .status = FLT_ERR_FILE_READ},
    {.name = "image beyond 32 bits", .bytes = "P5 65536 65536 255\n", .status = FLT_ERR_BAD_HEADER},
    {.name = "rows without pixels", .bytes = "P4 0 2147483647", .status = FLT_ERR_BAD_HEADER},
};

class InfoRefuses : public Info, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InfoRefuses, LeavingTheRecordsUntouched) {
    const RefusalCase &c = GetParam();
    FltFileInfo before;
    // Copied as raw bytes because memcmp below compares padding as well as fields.
    std::memcpy(&before, &info, sizeof info);
    EXPECT_EQ(describe(c.bytes), c.status) << flt::describeStatus(c.status);
    EXPECT_EQ(0, std::memcmp(&before, &info, sizeof info)) << "the file information is untouched";
    EXPECT_EQ(request.pageNumber, 3);
    // The end operation follows the begin operation on the failing path too.
    EXPECT_EQ(oprecorder::opCodes(), kDescribeOps);
    EXPECT_EQ(oprecorder::ops().back().file, request.fileHandle);
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoRefuses, ::testing::ValuesIn(kRefusalCases), CaseName());

TEST_F(Info, SeeksToTheStartWhereverTheFileStands) {
    request.fileHandle = openBytes("P5 2 2 255\nabcd");
    // Offset 9 is the last digit of 255, so parsing from here could not find the magic.
    kernelSeekFile(request.fileHandle, 9, KERNEL_SEEK_START);
    ASSERT_EQ(fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(info.width, 2);
    const std::vector<testkernel::CallRecord> seeks = testkernel::callsOf(Call::Seek);
    // The test's own seek is recorded first, so index 1 is the one fltInfo makes.
    ASSERT_GE(seeks.size(), 2u);
    EXPECT_EQ(seeks[1].count, 0);
    // The file stays open and belongs to the host.
    EXPECT_EQ(testkernel::openFiles(), 1);
    EXPECT_EQ(kernelCloseFile(request.fileHandle), 1);
}

TEST_F(Info, ScratchSizeFailureReturnsAtOnce) {
    // The 0 must come back as the result of fltInfo itself, with no begin operation and so no end
    // operation after it.
    oprecorder::override(FLT_OP_LOAD_SCRATCH_SIZE, 0);
    EXPECT_EQ(describe("P5 1 1 255\n"), 0);
    EXPECT_EQ(oprecorder::opCodes(), (std::vector<int32_t>{FLT_OP_LOAD_SCRATCH_SIZE}));
    EXPECT_EQ(info.width, 0x5A5A5A5A);
}

}  // namespace
