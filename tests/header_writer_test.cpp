/*
 * Checks the bytes, state and kernel calls that pnmWriteHeader and pnmRewriteHeader produce. Each
 * test creates out.pnm, fills an FltCodecState with a type, a size and a maxValue, calls the
 * writer and compares the whole file with the expected text. What ties the cases together is that
 * a header keeps its length when only maxValue changes, so it can be written before the pixels and
 * replaced once they are in place. The last table makes the seek or the write fail, or passes a
 * type that has no header.
 */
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
    // Opens the same name that the tests later hand to fileText and fileBytes. The caller closes
    // the handle.
    int32_t createFile() {
        return kernelOpenFile("out.pnm", KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE,
                              KERNEL_PERMISSION_WRITABLE);
    }

    // The fields not set here are zero, headerSize among them, so a size found after the call
    // comes from the writer.
    static FltCodecState stateOf(int32_t pnmType, int32_t width, int32_t height, int32_t maxValue) {
        FltCodecState state{};
        state.pnmType = pnmType;
        state.width = width;
        state.height = height;
        state.maxValue = maxValue;
        return state;
    }
};

// The reader's tests have a HeaderCase too; the unnamed namespaces keep the two types apart when
// both are linked into one program.
struct HeaderCase {
    const char *name;
    // Width and height are signed here but written as unsigned 32-bit numbers, so -1 comes out as
    // 4294967295.
    int32_t pnmType, width, height, maxValue;
    std::string bytes;
};

// maxValue is padded to three digits, 7 as 007, so that any value up to 255 takes the same room.
// For 0 the text depends on the type and the rows: gray gets 001 at once, and so does color with
// no rows, while color with rows gets 000 for now.
const HeaderCase kHeaderCases[] = {
    {.name = "P6 3 x 2 maxValue 255",
     .pnmType = pnm::kColorBinary,
     .width = 3,
     .height = 2,
     .maxValue = 255,
     .bytes = "P6" + kCommentLine + "3 2\n255\n"},
    {.name = "P5 640 x 480 maxValue 7",
     .pnmType = pnm::kGrayBinary,
     .width = 640,
     .height = 480,
     .maxValue = 7,
     .bytes = "P5" + kCommentLine + "640 480\n007\n"},
    {.name = "P1 10 x 4 maxValue 0",
     .pnmType = pnm::kBilevelAscii,
     .width = 10,
     .height = 4,
     .maxValue = 0,
     .bytes = "P1" + kCommentLine + "10 4\n"},
    {.name = "P4 3 x 2 maxValue 0",
     .pnmType = pnm::kBilevelBinary,
     .width = 3,
     .height = 2,
     .maxValue = 0,
     .bytes = "P4" + kCommentLine + "3 2\n"},
    {.name = "P2 1 x 1 maxValue 42",
     .pnmType = pnm::kGrayAscii,
     .width = 1,
     .height = 1,
     .maxValue = 42,
     .bytes = "P2" + kCommentLine + "1 1\n042\n"},
    {.name = "P3 1 x 1 maxValue 1",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .height = 1,
     .maxValue = 1,
     .bytes = "P3" + kCommentLine + "1 1\n001\n"},
    // Standard readers refuse maxval 0; 1 takes the same room in a header that ends the save.
    {.name = "P5 3 x 2 maxValue 0",
     .pnmType = pnm::kGrayBinary,
     .width = 3,
     .height = 2,
     .maxValue = 0,
     .bytes = "P5" + kCommentLine + "3 2\n001\n"},
    {.name = "P6 3 x 0 maxValue 0",
     .pnmType = pnm::kColorBinary,
     .width = 3,
     .height = 0,
     .maxValue = 0,
     .bytes = "P6" + kCommentLine + "3 0\n001\n"},
    // A colour header with rows to come keeps 0 until the last row rewrites it.
    {.name = "P6 3 x 2 maxValue 0",
     .pnmType = pnm::kColorBinary,
     .width = 3,
     .height = 2,
     .maxValue = 0,
     .bytes = "P6" + kCommentLine + "3 2\n000\n"},
    {.name = "P3 1 x 1 maxValue 0",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .height = 1,
     .maxValue = 0,
     .bytes = "P3" + kCommentLine + "1 1\n000\n"},
    // Bilevel headers have no maxval, whatever the state holds.
    {.name = "P4 3 x 2 maxValue 200",
     .pnmType = pnm::kBilevelBinary,
     .width = 3,
     .height = 2,
     .maxValue = 200,
     .bytes = "P4" + kCommentLine + "3 2\n"},
    {.name = "P2 0 x 0 maxValue 255",
     .pnmType = pnm::kGrayAscii,
     .width = 0,
     .height = 0,
     .maxValue = 255,
     .bytes = "P2" + kCommentLine + "0 0\n255\n"},
    {.name = "P3 largest x largest maxValue 255",
     .pnmType = pnm::kColorAscii,
     .width = -1,
     .height = -1,
     .maxValue = 255,
     .bytes = "P3" + kCommentLine + "4294967295 4294967295\n255\n"},
};

class HeaderWriterVariant : public HeaderWriter,
                            public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderWriterVariant, WritesTheHeader) {
    const HeaderCase &c = GetParam();
    const int32_t file = createFile();
    FltCodecState state = stateOf(c.pnmType, c.width, c.height, c.maxValue);
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    // Compares the whole file, so a stray byte after the header would show as well.
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.bytes);
    // The size covers the comment line and the final newline, which puts the first pixel at
    // exactly this offset.
    EXPECT_EQ(state.headerSize, static_cast<int32_t>(c.bytes.size()));
    const auto writes = testkernel::callsOf(Call::Write);
    ASSERT_EQ(writes.size(), 1u) << "the header goes out in one write";
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWriterVariant, ::testing::ValuesIn(kHeaderCases), CaseName());

// Rewrites the header in front of finished pixels, where one byte more or less would damage the
// image or shift it.
TEST_F(HeaderWriter, RewriteCoversTheFirstHeaderExactly) {
    const int32_t file = createFile();
    FltCodecState state = stateOf(pnm::kColorBinary, 3, 2, 0);
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    EXPECT_EQ(testkernel::fileText("out.pnm"), "P6" + kCommentLine + "3 2\n000\n");
    // 3 x 2 pixels of 3 bytes make 18.
    const std::string pixels(18, '\x7f');
    ASSERT_EQ(kernelWriteFile(file, pixels.data(), 18), 18);
    // Ends on 0 on purpose: the text compared last then shows that a rewrite turns 0 into 001,
    // where the first write gave 000.
    for (int32_t maxValue : {42, 255, 0}) {
        state.maxValue = maxValue;
        ASSERT_EQ(pnmRewriteHeader(file, &state), FLT_SUCCESS);
        // 2 for the magic, 14 for the comment line, 4 for "3 2\n" and 4 for the padded maxValue.
        EXPECT_EQ(state.headerSize, 24);
        EXPECT_EQ(testkernel::fileBytes("out.pnm").size(), 24u + 18u);
    }
    // The position is just after the header, not at the end of the file.
    ASSERT_EQ(kernelWriteFile(file, "X", 1), 1);
    // The X has replaced the first pixel byte, and the other 17 are untouched.
    EXPECT_EQ(testkernel::fileText("out.pnm"),
              "P6" + kCommentLine + "3 2\n001\nX" + pixels.substr(1));
    kernelCloseFile(file);
}

struct FailureCase {
    const char *name;
    int32_t pnmType;
    // Empty for the types without a header, where the call must fail with no fault injected; the
    // fault below is then unused.
    std::optional<Call> failing;
    Fault fault;
    int32_t headerSize;  // after the call; 99 is what the state held before
    size_t writeCalls;
    // What is left in the file: a short write loses just the final newline, a failed one leaves
    // nothing.
    std::string bytes;
};

// The headerSize values show the order of work. A failed seek leaves the old 99, so the seek comes
// before the size is touched. A write that goes wrong still leaves the full intended size, 24 for
// P5 and 20 for P1, which has no maxValue. A type outside the known ones leaves 0.
const FailureCase kFailureCases[] = {
    {.name = "seek fails",
     .pnmType = pnm::kGrayBinary,
     .failing = Call::Seek,
     .fault = Fault::Fail,
     .headerSize = 99,
     .writeCalls = 0,
     .bytes = ""},
    {.name = "short write",
     .pnmType = pnm::kGrayBinary,
     .failing = Call::Write,
     .fault = Fault::Short,
     .headerSize = 24,
     .writeCalls = 1,
     .bytes = "P5" + kCommentLine + "3 2\n255"},
    {.name = "failed write",
     .pnmType = pnm::kBilevelAscii,
     .failing = Call::Write,
     .fault = Fault::Fail,
     .headerSize = 20,
     .writeCalls = 1,
     .bytes = ""},
    {.name = "type 0",
     .pnmType = 0,
     .failing = std::nullopt,
     .fault = Fault::Fail,
     .headerSize = 0,
     .writeCalls = 0,
     .bytes = ""},
    {.name = "type 7",
     .pnmType = 7,
     .failing = std::nullopt,
     .fault = Fault::Fail,
     .headerSize = 0,
     .writeCalls = 0,
     .bytes = ""},
};

class HeaderWriterFailure : public HeaderWriter,
                            public ::testing::WithParamInterface<FailureCase> {};

// One status serves all these failures, a failed seek and an unknown type included, so a caller
// can't tell them apart by it.
TEST_P(HeaderWriterFailure, ReturnsFileWrite) {
    const FailureCase &c = GetParam();
    const int32_t file = createFile();
    // Set after createFile, and aimed at the first call of its kind.
    if (c.failing) testkernel::failNth(*c.failing, 1, c.fault);
    FltCodecState state = stateOf(c.pnmType, 3, 2, 255);
    // No header in this table is 99 bytes long, so finding 99 afterwards means that the field was
    // not written.
    state.headerSize = 99;
    EXPECT_EQ(pnmWriteHeader(file, &state), FLT_ERR_FILE_WRITE);
    EXPECT_EQ(state.headerSize, c.headerSize);
    // At most one attempt is expected: a short write is not continued and a failed one is not
    // repeated.
    EXPECT_EQ(testkernel::callsOf(Call::Write).size(), c.writeCalls);
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.bytes);
    kernelCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderWriterFailure, ::testing::ValuesIn(kFailureCases),
                         CaseName());

}  // namespace
