/*
 * Sends rows through pnmWriteRows into a file of the test kernel, and checks the bytes written,
 * the size of each write, the maxValue kept in the state and whether the header is rewritten. A
 * test calls start to build the state and the line buffer, then writeRow once for each row. The
 * state carries the largest sample from row to row, and the row that reaches the image height
 * decides on the rewrite. Only tests that compare a complete file write a header first; the others
 * see the rows alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/row_size.h"
#include "pnm/codec.h"
#include "pnm/variants.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using testkernel::Fault;
using Bytes = std::vector<uint8_t>;

using testdata::kCommentLine;

class RowWriter : public KernelTest {
protected:
    // The base class goes first, so that the file is opened on a test kernel that is ready. This
    // open is itself on record and counts in callCount.
    void SetUp() override {
        KernelTest::SetUp();
        file = kernelOpenFile("out.pnm", KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE,
                              KERNEL_PERMISSION_WRITABLE);
    }
    void TearDown() override {
        // Closed while the test kernel is still up, before the base class ends it.
        kernelCloseFile(file);
        KernelTest::TearDown();
    }

    // The state as save setup leaves it; the line buffer has exactly fileLineSize bytes, so that
    // a write past it shows under the address sanitizer.
    void start(int32_t pnmType, int32_t width, int32_t height, int32_t fileLineSize) {
        state = FltCodecState{};
        state.pnmType = pnmType;
        state.width = width;
        state.height = height;
        // Looks up the variant by pnmType, so start takes only types that the table has.
        state.bitsPerPixel = pnm::kVariants[pnmType].bitsPerPixel;
        state.fileLineSize = fileLineSize;
        state.memLineSize = flt::memLineSize(width, state.bitsPerPixel);
        line.assign(static_cast<size_t>(fileLineSize), 0xA5);
        // Gray starts as if its palette were all black, with maxValue 0 and one colour; a test
        // that needs a real palette calls givePaletteMax after start.
        if (pnm::isGray(pnmType)) givePaletteMax(0);
    }

    // Save setup's gray words for a palette whose largest colour byte is maxValue.
    void givePaletteMax(int32_t maxValue) {
        state.maxValue = maxValue;
        // A ramp from 0 to maxValue has one entry more than its largest value: 15 gives 16
        // colours.
        state.colors = maxValue + 1;
    }

    // strip holds the row's bytes; the rest of the row in memory is fill.
    int32_t writeRow(Bytes strip, int32_t rowsTarget, uint8_t fill = 0) {
        // strip is the caller's copy, so it can be padded to the full row in memory here; three P6
        // bytes become four.
        strip.resize(static_cast<size_t>(state.memLineSize), fill);
        // rowsTarget is a running total, the number of rows written once this call is done, and
        // not the number in this call.
        return pnmWriteRows(file, &state, strip.data(), line.data(), rowsTarget);
    }

    // Sizes asked for, as text, which is how FailureCase lists them. VariantCase lists the bytes
    // of each write instead.
    static std::vector<std::string> writes() {
        std::vector<std::string> sizes;
        for (const auto &call : testkernel::callsOf(Call::Write)) {
            sizes.push_back(std::to_string(call.count));
        }
        return sizes;
    }

    int32_t file = -1;
    FltCodecState state{};
    Bytes line;
};

struct VariantCase {
    const char *name;
    // fileLineSize is the room in the line buffer. For ASCII samples it is at least 4, the length
    // of "255 ", or a single sample would not fit.
    int32_t pnmType, width, fileLineSize;
    Bytes strip;
    std::vector<std::string> writes;  // the bytes of each write, in order
    // What the state must hold after the row: the largest sample, or 0 for the bilevel types,
    // which track none.
    int32_t maxValue;
};

// An ASCII row collects in the line buffer and is flushed when the next text would not fit. With 6
// bytes, "0 " and "128 " fill it exactly and "255 " goes alone; "100 " leaves 2 bytes free, too
// few for "200 ", so each sample gets its own write. In P3 the flush may fall inside a pixel: "10
// " is written before "200 3 ". For P1 the strip byte 0xA0 starts with the bits 101, which give 0
// 1 0.
const VariantCase kVariantCases[] = {
    {.name = "P1: a set bit is white",
     .pnmType = pnm::kBilevelAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {0xA0},
     .writes = {"0 1 0 "},
     .maxValue = 0},
    {.name = "P1: bits past the width are not read",
     .pnmType = pnm::kBilevelAscii,
     .width = 10,
     .fileLineSize = 20,
     .strip = {0xFF, 0xFF},
     .writes = {"0 0 0 0 0 0 0 0 0 0 "},
     .maxValue = 0},
    {.name = "P4: whole bytes inverted, fill bits too",
     .pnmType = pnm::kBilevelBinary,
     .width = 10,
     .fileLineSize = 2,
     .strip = {0xFF, 0xC0},
     .writes = {std::string("\x00\x3f", 2)},
     .maxValue = 0},
    {.name = "P2: a flush when the next text would not fit",
     .pnmType = pnm::kGrayAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {0, 128, 255},
     .writes = {"0 128 ", "255 "},
     .maxValue = 255},
    {.name = "P2: flushes before the buffer is full",
     .pnmType = pnm::kGrayAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {100, 200, 255},
     .writes = {"100 ", "200 ", "255 "},
     .maxValue = 255},
    {.name = "P2: one pixel in the floor buffer",
     .pnmType = pnm::kGrayAscii,
     .width = 1,
     .fileLineSize = 4,
     .strip = {255},
     .writes = {"255 "},
     .maxValue = 255},
    {.name = "P2: small samples",
     .pnmType = pnm::kGrayAscii,
     .width = 4,
     .fileLineSize = 8,
     .strip = {0, 7, 9, 10},
     .writes = {"0 7 9 ", "10 "},
     .maxValue = 10},
    {.name = "P3: samples in strip order",
     .pnmType = pnm::kColorAscii,
     .width = 2,
     .fileLineSize = 6,
     .strip = {10, 200, 3, 0, 0, 255},
     .writes = {"10 ", "200 3 ", "0 0 ", "255 "},
     .maxValue = 255},
    {.name = "P3: one pixel in the floor buffer",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .fileLineSize = 4,
     .strip = {10, 200, 3},
     .writes = {"10 ", "200 ", "3 "},
     .maxValue = 200},
    {.name = "P5: bytes unchanged",
     .pnmType = pnm::kGrayBinary,
     .width = 3,
     .fileLineSize = 3,
     .strip = {0, 128, 255},
     .writes = {std::string("\x00\x80\xff", 3)},
     .maxValue = 255},
    {.name = "P6: bytes unchanged",
     .pnmType = pnm::kColorBinary,
     .width = 2,
     .fileLineSize = 6,
     .strip = {10, 20, 30, 40, 50, 60},
     .writes = {"\x0a\x14\x1e\x28\x32\x3c"},
     .maxValue = 60},
};

class RowWriterVariant : public RowWriter, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(RowWriterVariant, Encodes) {
    const VariantCase &c = GetParam();
    // Two rows high while only one is written, so the row is not the last and no header rewrite
    // mixes with its writes.
    start(c.pnmType, c.width, 2, c.fileLineSize);
    ASSERT_EQ(writeRow(c.strip, 1), FLT_SUCCESS);
    const auto calls = testkernel::callsOf(Call::Write);
    ASSERT_EQ(calls.size(), c.writes.size());
    std::string all;
    for (size_t i = 0; i < calls.size(); ++i) {
        // The record holds sizes only; with the text of the whole file below, they fix what each
        // write contained.
        EXPECT_EQ(calls[i].count, static_cast<int64_t>(c.writes[i].size())) << "write " << i;
        all += c.writes[i];
    }
    EXPECT_EQ(testkernel::fileText("out.pnm"), all);
    EXPECT_EQ(state.maxValue, c.maxValue);
    EXPECT_TRUE(testkernel::callsOf(Call::Seek).empty()) << "not the last row: no rewrite";
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWriterVariant, ::testing::ValuesIn(kVariantCases), CaseName());

// Puts all 256 byte values through the ASCII writer and compares the text with that of snprintf.
TEST_F(RowWriter, SampleTextsAreThoseOfFormattedPrinting) {
    Bytes strip;
    std::string expected;
    for (int value = 0; value < 256; ++value) {
        strip.push_back(static_cast<uint8_t>(value));
        char text[8];
        std::snprintf(text, sizeof text, "%u ", static_cast<unsigned>(value));
        expected += text;
    }
    // P3 needs whole pixels: 256 / 3 + 1 is 86 pixels, or 258 samples. The two samples left over
    // are zero and add "0 0 " to the text.
    start(pnm::kColorAscii, 256 / 3 + 1, 2, 3 * (256 / 3 + 1));
    strip.resize(3 * (256 / 3 + 1), 0);
    expected += "0 0 ";
    ASSERT_EQ(writeRow(strip, 1), FLT_SUCCESS);
    EXPECT_EQ(testkernel::fileText("out.pnm"), expected);
    const auto calls = testkernel::callsOf(Call::Write);
    ASSERT_GT(calls.size(), 1u);
    // Leaves the last write out, as it takes whatever remains and may be short.
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_LE(calls[i].count, state.fileLineSize);
        // A text has at most four bytes, so one that does not fit finds at most three free: of 258
        // bytes, each of these writes uses at least 255.
        EXPECT_GT(calls[i].count, state.fileLineSize - 4) << "a flush leaves at most three bytes";
    }
}

struct WholeFileCase {
    const char *name;
    int32_t pnmType, width, fileLineSize;
    // The samples of each row without fill; their number is the image height.
    std::vector<Bytes> rows;
    std::string file;
    int32_t paletteMax = 0;  // gray only
};

// A maxval that the last row rewrites has three digits, such as 060, so that it takes the same
// room as before and the samples stay in place. It is the largest sample of the whole image: 9 in
// the first P3 row outlasts the 3 of the second. An all black image gets 001, as a PNM maxval must
// be above zero. Gray samples change the header only beyond the palette: 16 over a palette up to
// 15 gives 016.
const WholeFileCase kWholeFileCases[] = {
    {.name = "P1 3 x 2",
     .pnmType = pnm::kBilevelAscii,
     .width = 3,
     .fileLineSize = 6,
     .rows = {{0xA0}, {0x00}},
     .file = "P1" + kCommentLine + "3 2\n0 1 0 1 1 1 "},
    {.name = "P2 2 x 2",
     .pnmType = pnm::kGrayAscii,
     .width = 2,
     .fileLineSize = 4,
     .rows = {{1, 22}, {3, 44}},
     .file = "P2" + kCommentLine + "2 2\n255\n1 22 3 44 ",
     .paletteMax = 255},
    {.name = "P6 2 x 1, maxval from the last row",
     .pnmType = pnm::kColorBinary,
     .width = 2,
     .fileLineSize = 6,
     .rows = {{10, 20, 30, 40, 50, 60}},
     .file = "P6" + kCommentLine + "2 1\n060\n\x0a\x14\x1e\x28\x32\x3c"},
    {.name = "P3 1 x 2, maxval of the whole image",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .fileLineSize = 4,
     .rows = {{9, 0, 0}, {1, 2, 3}},
     .file = "P3" + kCommentLine + "1 2\n009\n9 0 0 1 2 3 "},
    {.name = "P3 all black",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .fileLineSize = 4,
     .rows = {{0, 0, 0}},
     .file = "P3" + kCommentLine + "1 1\n001\n0 0 0 "},
    {.name = "P5 without palette, maxval from the samples",
     .pnmType = pnm::kGrayBinary,
     .width = 2,
     .fileLineSize = 2,
     .rows = {{1, 22}, {3, 44}},
     .file = "P5" + kCommentLine + "2 2\n044\n\x01\x16\x03\x2c"},
    {.name = "P2 samples above the palette",
     .pnmType = pnm::kGrayAscii,
     .width = 2,
     .fileLineSize = 4,
     .rows = {{16, 0}},
     .file = "P2" + kCommentLine + "2 1\n016\n16 0 ",
     .paletteMax = 15},
    {.name = "P5 samples within the palette",
     .pnmType = pnm::kGrayBinary,
     .width = 1,
     .fileLineSize = 1,
     .rows = {{9}, {15}},
     .file = "P5" + kCommentLine + "1 2\n015\n\x09\x0f",
     .paletteMax = 15},
};

class RowWriterWholeFile : public RowWriter, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(RowWriterWholeFile, HasNoLineEndsBetweenRows) {
    const WholeFileCase &c = GetParam();
    start(c.pnmType, c.width, static_cast<int32_t>(c.rows.size()), c.fileLineSize);
    // Has to follow start, which sets a gray palette to 0.
    if (pnm::isGray(c.pnmType)) givePaletteMax(c.paletteMax);
    // Written before the rows, so that a rewrite at the last row covers this header and not the
    // samples behind it.
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    for (size_t row = 0; row < c.rows.size(); ++row) {
        // The target grows by one each time, and the last one equals the height.
        ASSERT_EQ(writeRow(c.rows[row], static_cast<int32_t>(row + 1)), FLT_SUCCESS);
    }
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWriterWholeFile, ::testing::ValuesIn(kWholeFileCases),
                         CaseName());

// The last row of a colour image rewrites its header; that of a gray image only when a sample rose
// above the palette's maxval. A gray image with a consistent palette costs no call more.
struct LastRowCase {
    const char *name;
    int32_t pnmType, fileLineSize, rowsTarget;
    // Whether the call must seek back and write the header again.
    bool rewrites;
    int32_t paletteMax = 0;  // gray only
};

// The image is three rows high and the row's largest sample is 200. So only a target of exactly 3
// can rewrite, not 2 and not 4. A gray palette up to 200 still holds the sample, one up to 199
// does not, and the default of 0 never does. P1 and P4 have no maxval and rewrite nothing.
const LastRowCase kLastRowCases[] = {
    {.name = "P6 last row",
     .pnmType = pnm::kColorBinary,
     .fileLineSize = 3,
     .rowsTarget = 3,
     .rewrites = true},
    {.name = "P3 last row",
     .pnmType = pnm::kColorAscii,
     .fileLineSize = 4,
     .rowsTarget = 3,
     .rewrites = true},
    {.name = "P6 before the last row",
     .pnmType = pnm::kColorBinary,
     .fileLineSize = 3,
     .rowsTarget = 2,
     .rewrites = false},
    {.name = "P3 rows target past the height",
     .pnmType = pnm::kColorAscii,
     .fileLineSize = 4,
     .rowsTarget = 4,
     .rewrites = false},
    {.name = "P5 within its palette",
     .pnmType = pnm::kGrayBinary,
     .fileLineSize = 1,
     .rowsTarget = 3,
     .rewrites = false,
     .paletteMax = 255},
    {.name = "P2 within its palette",
     .pnmType = pnm::kGrayAscii,
     .fileLineSize = 4,
     .rowsTarget = 3,
     .rewrites = false,
     .paletteMax = 200},
    {.name = "P5 above its palette",
     .pnmType = pnm::kGrayBinary,
     .fileLineSize = 1,
     .rowsTarget = 3,
     .rewrites = true,
     .paletteMax = 199},
    {.name = "P2 without palette",
     .pnmType = pnm::kGrayAscii,
     .fileLineSize = 4,
     .rowsTarget = 3,
     .rewrites = true},
    {.name = "P5 above its palette before the last row",
     .pnmType = pnm::kGrayBinary,
     .fileLineSize = 1,
     .rowsTarget = 2,
     .rewrites = false},
    {.name = "P1",
     .pnmType = pnm::kBilevelAscii,
     .fileLineSize = 2,
     .rowsTarget = 3,
     .rewrites = false},
    {.name = "P4",
     .pnmType = pnm::kBilevelBinary,
     .fileLineSize = 1,
     .rowsTarget = 3,
     .rewrites = false},
};

class RowWriterLastRow : public RowWriter, public ::testing::WithParamInterface<LastRowCase> {};

TEST_P(RowWriterLastRow, RewritesAHeaderWhoseMaxvalChanged) {
    const LastRowCase &c = GetParam();
    start(c.pnmType, 1, 3, c.fileLineSize);
    if (pnm::isGray(c.pnmType)) givePaletteMax(c.paletteMax);
    // One row serves every type: P3 and P6 take three samples, P2 and P5 only the 200 and leave
    // the zeros as fill.
    ASSERT_EQ(writeRow({200, 0, 0}, c.rowsTarget), FLT_SUCCESS);
    EXPECT_EQ(testkernel::callsOf(Call::Seek).size(), c.rewrites ? 1u : 0u);
    if (c.rewrites) {
        // The rewrite starts at the first byte of the file.
        EXPECT_EQ(testkernel::callsOf(Call::Seek)[0].count, 0);
        const std::string magic = {'P', static_cast<char>('0' + c.pnmType)};
        // No header was written before, so the rewritten one lands on the row's own bytes. It is
        // longer than they are, and the file then holds the header alone.
        EXPECT_EQ(testkernel::fileText("out.pnm"), magic + kCommentLine + "1 3\n200\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWriterLastRow, ::testing::ValuesIn(kLastRowCases), CaseName());

// A P6 row one pixel wide has three sample bytes and one of fill. The fill is 0xFF here, so a
// maximum taken over the whole row in memory would be 255 instead of 3.
TEST_F(RowWriter, P6MaximumLeavesTheFillOut) {
    start(pnm::kColorBinary, 1, 1, 3);
    ASSERT_EQ(pnmWriteHeader(file, &state), FLT_SUCCESS);
    ASSERT_EQ(writeRow({1, 2, 3}, 1, 0xFF), FLT_SUCCESS);
    EXPECT_EQ(state.maxValue, 3);
    EXPECT_EQ(testkernel::fileText("out.pnm"), "P6" + kCommentLine + "1 1\n003\n\x01\x02\x03");
}

struct FailureCase {
    const char *name;
    int32_t pnmType, width, fileLineSize;
    Bytes strip;
    Call failing;
    // Counts calls of the failing kind only, from 1.
    int nth;
    std::vector<std::string> writes;  // sizes asked, in order
};

// The sizes include the write that fails. In the last case "1 2 " and "3 " are the row's two
// writes, and the third, of 24 bytes, is the header again. Where the seek fails, the row's 3 bytes
// are out and the header must not follow, since it would land behind them.
const FailureCase kFailureCases[] = {
    {.name = "P2 flush mid-row",
     .pnmType = pnm::kGrayAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {100, 200, 255},
     .failing = Call::Write,
     .nth = 1,
     .writes = {"4"}},
    {.name = "P2 final flush",
     .pnmType = pnm::kGrayAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {100, 200, 255},
     .failing = Call::Write,
     .nth = 3,
     .writes = {"4", "4", "4"}},
    {.name = "P3 flush mid-row",
     .pnmType = pnm::kColorAscii,
     .width = 2,
     .fileLineSize = 6,
     .strip = {10, 200, 3, 0, 0, 255},
     .failing = Call::Write,
     .nth = 2,
     .writes = {"3", "6"}},
    {.name = "P1 row",
     .pnmType = pnm::kBilevelAscii,
     .width = 3,
     .fileLineSize = 6,
     .strip = {0xA0},
     .failing = Call::Write,
     .nth = 1,
     .writes = {"6"}},
    {.name = "P4 row",
     .pnmType = pnm::kBilevelBinary,
     .width = 10,
     .fileLineSize = 2,
     .strip = {0xFF, 0xC0},
     .failing = Call::Write,
     .nth = 1,
     .writes = {"2"}},
    {.name = "P5 row",
     .pnmType = pnm::kGrayBinary,
     .width = 3,
     .fileLineSize = 3,
     .strip = {1, 2, 3},
     .failing = Call::Write,
     .nth = 1,
     .writes = {"3"}},
    {.name = "P6 last row",
     .pnmType = pnm::kColorBinary,
     .width = 1,
     .fileLineSize = 3,
     .strip = {1, 2, 3},
     .failing = Call::Write,
     .nth = 1,
     .writes = {"3"}},
    {.name = "P6 rewrite seek",
     .pnmType = pnm::kColorBinary,
     .width = 1,
     .fileLineSize = 3,
     .strip = {1, 2, 3},
     .failing = Call::Seek,
     .nth = 1,
     .writes = {"3"}},
    {.name = "P3 rewrite write",
     .pnmType = pnm::kColorAscii,
     .width = 1,
     .fileLineSize = 4,
     .strip = {1, 2, 3},
     .failing = Call::Write,
     .nth = 3,
     .writes = {"4", "2", "24"}},
};

class RowWriterFailure : public RowWriter, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RowWriterFailure, MakesNoWriteAfterTheShortCall) {
    const FailureCase &c = GetParam();
    // One row high, so the row is also the last and the colour cases go on to the header rewrite.
    start(c.pnmType, c.width, 1, c.fileLineSize);
    // The call does less than it was asked to, which must count as a failed write.
    testkernel::failNth(c.failing, c.nth, Fault::Short);
    EXPECT_EQ(writeRow(c.strip, 1), FLT_ERR_FILE_WRITE);
    EXPECT_EQ(writes(), c.writes) << "no write after the failing one";
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWriterFailure, ::testing::ValuesIn(kFailureCases), CaseName());

class RowWriterUnknownType : public RowWriter, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RowWriterUnknownType, WritesNothing) {
    start(pnm::kBilevelAscii, 3, 1, 6);
    // Changed only after start, which looks the type up in the variant table and so needs a known
    // one.
    state.pnmType = GetParam();
    EXPECT_EQ(writeRow({0xA0}, 1), FLT_ERR_FILE_WRITE);
    EXPECT_EQ(testkernel::callCount(), 1u) << "only the test's own open";
}

// The values just outside the known types 1 to 6.
INSTANTIATE_TEST_SUITE_P(Types, RowWriterUnknownType, ::testing::Values(0, 7));

}  // namespace
