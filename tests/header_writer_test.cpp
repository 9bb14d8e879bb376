#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pnm/codec.h"
#include "pnm/variants.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using testkernel::Fault;

using testdata::kCommentLine;

class HeaderWriter : public KernelTest {
protected:
    int32_t createFile() {
        return kernelOpenFile("out.pnm", KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE,
                              KERNEL_PERMISSION_WRITABLE);
    }

    static FltCodecState stateOf(int32_t pnmType, int32_t width, int32_t height, int32_t maxValue) {
        FltCodecState state{};
        state.pnmType = pnmType;
        state.width = width;
        state.height = height;
        state.maxValue = maxValue;
        return state;
    }
};

struct HeaderCase : testsupport::NamedCase {
    int32_t pnmType, width, height, maxValue;
    std::string bytes;
};

const HeaderCase kHeaderCases[] = {
    {"P6 3 x 2 maxValue 255", pnm::kColorBinary, 3, 2, 255, "P6" + kCommentLine + "3 2\n255\n"},
    {"P5 640 x 480 maxValue 7", pnm::kGrayBinary, 640, 480, 7,
     "P5" + kCommentLine + "640 480\n007\n"},
    {"P1 10 x 4 maxValue 0", pnm::kBilevelAscii, 10, 4, 0, "P1" + kCommentLine + "10 4\n"},
    {"P4 3 x 2 maxValue 0", pnm::kBilevelBinary, 3, 2, 0, "P4" + kCommentLine + "3 2\n"},
    {"P2 1 x 1 maxValue 42", pnm::kGrayAscii, 1, 1, 42, "P2" + kCommentLine + "1 1\n042\n"},
    {"P3 1 x 1 maxValue 1", pnm::kColorAscii, 1, 1, 1, "P3" + kCommentLine + "1 1\n001\n"},
    // Standard readers refuse maxval 0; 1 takes the same room in a header that ends the save.
    {"P5 3 x 2 maxValue 0", pnm::kGrayBinary, 3, 2, 0, "P5" + kCommentLine + "3 2\n001\n"},
    {"P6 3 x 0 maxValue 0", pnm::kColorBinary, 3, 0, 0, "P6" + kCommentLine + "3 0\n001\n"},
    // A colour header with rows to come keeps 0 until the last row rewrites it.
    {"P6 3 x 2 maxValue 0", pnm::kColorBinary, 3, 2, 0, "P6" + kCommentLine + "3 2\n000\n"},
    {"P3 1 x 1 maxValue 0", pnm::kColorAscii, 1, 1, 0, "P3" + kCommentLine + "1 1\n000\n"},
    // Bilevel headers have no maxval, whatever the state holds.
    {"P4 3 x 2 maxValue 200", pnm::kBilevelBinary, 3, 2, 200, "P4" + kCommentLine + "3 2\n"},
    {"P2 0 x 0 maxValue 255", pnm::kGrayAscii, 0, 0, 255, "P2" + kCommentLine + "0 0\n255\n"},
    {"P3 largest x largest maxValue 255", pnm::kColorAscii, -1, -1, 255,
     "P3" + kCommentLine + "4294967295 4294967295\n255\n"},
};

class HeaderWriterVariant : public HeaderWriter,
                            public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderWriterVariant, WritesTheHeader) {
    const HeaderCase &c = GetParam();
    const int32_t file = createFile();
    FltCodecState state = stateOf(c.pnmType, c.width, c.height, c.maxValue);
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.bytes);
    EXPECT_EQ(state.headerSize, static_cast<int32_t>(c.bytes.size()));
    const auto writes = testkernel::callsOf(Call::Write);
    ASSERT_EQ(writes.size(), 1u) << "the header goes out in one write";
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWriterVariant, ::testing::ValuesIn(kHeaderCases), CaseName());

TEST_F(HeaderWriter, RewriteCoversTheFirstHeaderExactly) {
    const int32_t file = createFile();
    FltCodecState state = stateOf(pnm::kColorBinary, 3, 2, 0);
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    EXPECT_EQ(testkernel::fileText("out.pnm"), "P6" + kCommentLine + "3 2\n000\n");
    const std::string pixels(18, '\x7f');
    ASSERT_EQ(kernelWriteFile(file, pixels.data(), 18), 18);
    for (int32_t maxValue : {42, 255, 0}) {
        state.maxValue = maxValue;
        ASSERT_EQ(pnmRewriteHeader(file, &state), FLT_SUCCESS);
        EXPECT_EQ(state.headerSize, 24);
        EXPECT_EQ(testkernel::fileBytes("out.pnm").size(), 24u + 18u);
    }
    // The position is just after the header, not at the end of the file.
    ASSERT_EQ(kernelWriteFile(file, "X", 1), 1);
    EXPECT_EQ(testkernel::fileText("out.pnm"),
              "P6" + kCommentLine + "3 2\n001\nX" + pixels.substr(1));
    kernelCloseFile(file);
}

struct FailureCase : testsupport::NamedCase {
    int32_t pnmType;
    std::optional<Call> failing;
    Fault fault;
    int32_t headerSize;  // after the call; 99 is what the state held before
    size_t writeCalls;
    std::string bytes;
};

const FailureCase kFailureCases[] = {
    {"seek fails", pnm::kGrayBinary, Call::Seek, Fault::Fail, 99, 0, ""},
    {"short write", pnm::kGrayBinary, Call::Write, Fault::Short, 24, 1,
     "P5" + kCommentLine + "3 2\n255"},
    {"failed write", pnm::kBilevelAscii, Call::Write, Fault::Fail, 20, 1, ""},
    {"type 0", 0, std::nullopt, Fault::Fail, 0, 0, ""},
    {"type 7", 7, std::nullopt, Fault::Fail, 0, 0, ""},
};

class HeaderWriterFailure : public HeaderWriter,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeaderWriterFailure, ReturnsFileWrite) {
    const FailureCase &c = GetParam();
    const int32_t file = createFile();
    if (c.failing) testkernel::failNth(*c.failing, 1, c.fault);
    FltCodecState state = stateOf(c.pnmType, 3, 2, 255);
    state.headerSize = 99;
    EXPECT_EQ(pnmWriteHeader(file, &state), FLT_ERR_FILE_WRITE);
    EXPECT_EQ(state.headerSize, c.headerSize);
    EXPECT_EQ(testkernel::callsOf(Call::Write).size(), c.writeCalls);
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.bytes);
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWriterFailure, ::testing::ValuesIn(kFailureCases),
                         CaseName());

}  // namespace
