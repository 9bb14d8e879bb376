// Files a user may drop on a host: cut at every byte, with numbers past every limit, with bytes
// that may not stand in a header, and of extreme shapes. Each gets its status from fltInfo and
// fltLoad, and no load holds more than a row, or reads a byte more than once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "filter/status_text.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/memory_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using Bytes = std::vector<uint8_t>;
using testdata::kHostGaveUp;

// The kernel refuses blocks above this, as a host short of memory would: a header may claim
// rows of any size, and the tests must not hold them.
constexpr int64_t kKernelMemory = int64_t{64} << 20;
// The host gives up on an image of empty rows after this many, with its own status.
constexpr size_t kHostPatience = 1000;

struct Outcome {
    int32_t infoStatus = 0;
    FltFileInfo info{};
    int32_t loadStatus = 0;
    std::vector<Bytes> strips;
    std::vector<KernelColor> palette;
};

class Hostile : public KernelTest {
protected:
    // Describes and loads bytes, and checks what every hostile file must leave: nothing held, the
    // codec ended once per call, no allocation beyond a row, no read beyond the file's bytes.
    Outcome run(const std::string &bytes) {
        testkernel::reset();
        oprecorder::reset();
        testkernel::limitAllocations(kKernelMemory);
        Outcome out;
        FltInfoRequest info{};
        info.fileHandle = openBytes(bytes);
        info.fileInfo = &out.info;
        out.infoStatus = fltInfo(&info);
        kernelCloseFile(info.fileHandle);

        testkernel::reset();
        testkernel::limitAllocations(kKernelMemory);
        testkernel::addFile("input.pnm", bytes);
        testhost::LoadHost host;
        const bool described = out.infoStatus == FLT_SUCCESS;
        host.rowBytes = described ? flt::memLineSize(out.info.width, out.info.bitsPerPixel) : 0;
        // Rows of no bytes cost the file nothing: the host gives up on them.
        if (host.rowBytes == 0) {
            host.failingStrip = static_cast<int>(kHostPatience) - 1;
            host.stripResult = kHostGaveUp;
        }
        FltLoadRequest load = testhost::loadRequest(host, "input.pnm");
        out.loadStatus = fltLoad(&load);
        for (const testhost::Strip &strip : host.strips) out.strips.push_back(strip.rows);
        const FltBitmap &bitmap = host.bitmap;

        const std::vector<int32_t> ops = oprecorder::opCodes();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), FLT_OP_END_LOAD), 2) << "once per call";
        expectNothingHeld();
        // A row of any variant takes at most six bytes per pixel, in the file or in memory.
        const int64_t mostPerRow = described ? 6 * int64_t{out.info.width} + 4 : 0;
        const std::vector<testkernel::CallRecord> allocations = testkernel::callsOf(Call::Alloc);
        EXPECT_LE(allocations.size(), 2u);
        for (const testkernel::CallRecord &block : allocations) EXPECT_LE(block.count, mostPerRow);
        size_t bytesRead = 0, reads = 0;
        for (const testkernel::CallRecord &read : testkernel::callsOf(Call::Read)) {
            bytesRead += static_cast<size_t>(std::max<int64_t>(read.result, 0));
            ++reads;
        }
        EXPECT_LE(bytesRead, bytes.size()) << "the file is read strictly forward";
        EXPECT_LE(reads, bytes.size() + 2)
            << "each read takes a byte, bar the one that finds the end";
        if (bitmap.palette != 0) {
            out.palette = testkernel::paletteEntries(bitmap.palette);
            kernelReleasePalette(bitmap.palette);
        }
        EXPECT_EQ(testkernel::livePalettes(), 0);
        return out;
    }

    static void expectStatuses(const Outcome &out, int32_t infoStatus, int32_t loadStatus) {
        EXPECT_EQ(out.infoStatus, infoStatus) << flt::describeStatus(out.infoStatus);
        EXPECT_EQ(out.loadStatus, loadStatus) << flt::describeStatus(out.loadStatus);
    }
};

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FileCase {
    const char *file;
    int32_t infoStatus, loadStatus;
    int32_t width = 0, height = 0;  // when described
    size_t strips = 0;
    Bytes firstRow = {};  // the first strip's samples, when there is one to check
};

// Every file under tests/hostile, with what it must get. A crash that fuzzing finds is added
// there and here.
const FileCase kFileCases[] = {
    {.file = "number-past-32-bits.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "width-past-int32.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "row-past-int32.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "image-past-int32.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "maxval-65536.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "maxval-65536-ascii.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "nul-in-header.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    // Rows the header allows, larger than the kernel would give memory for, in a file far too
    // short for one: refused as a cut row, before anything is allocated for them.
    {.file = "row-too-big-for-the-kernel.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 2147483640,
     .height = 1},
    {.file = "ascii-row-too-big-for-the-kernel.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 2000000000,
     .height = 1},
    {.file = "ascii-samples-past-the-file.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 700000000,
     .height = 1},
    // Rows without pixels need no bytes of the file: refused before the first of 2^31 of them.
    {.file = "zero-width-tallest.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "zero-width-gray-ascii.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    // maxval 0 clamps every sample to 0.
    {.file = "maxval-0-ascii.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_SUCCESS,
     .width = 2,
     .height = 1,
     .strips = 1,
     .firstRow = {0, 0, 0, 0}},
    {.file = "maxval-0-binary.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_SUCCESS,
     .width = 2,
     .height = 1,
     .strips = 1,
     .firstRow = {0, 0, 0, 0}},
    // A comment may hold any byte.
    {.file = "nul-in-comment.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_SUCCESS,
     .width = 2,
     .height = 1,
     .strips = 1,
     .firstRow = {1, 2, 0, 0}},
    {.file = "high-bytes-in-comment.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_SUCCESS,
     .width = 2,
     .height = 1,
     .strips = 1,
     .firstRow = {1, 2, 0, 0}},
    // A file that ends inside a comment has a header of what came before it, and no pixels.
    {.file = "ends-in-comment.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 3,
     .height = 2},
    // One that ends before the height's first digit is refused: no image of no rows.
    {.file = "ends-in-comment-after-magic.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "ends-after-magic.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "ends-after-width.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "ends-in-comment-before-height.pnm",
     .infoStatus = FLT_ERR_BAD_HEADER,
     .loadStatus = FLT_ERR_FILE_FORMAT},
    {.file = "ends-in-comment-after-last-number.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 2,
     .height = 1},
    // A height of 0 that the header gives is an image of no rows.
    {.file = "no-rows.pnm", .infoStatus = FLT_SUCCESS, .loadStatus = FLT_SUCCESS, .width = 7},
    // A deep sample past 32 bits is no sample.
    {.file = "sample-past-32-bits.pnm",
     .infoStatus = FLT_SUCCESS,
     .loadStatus = FLT_ERR_FILE_FORMAT,
     .width = 1,
     .height = 1},
};

TEST_F(Hostile, FilesOfTheCorpus) {
    const std::filesystem::path directory = PNMFILTER_HOSTILE_DIR;
    std::set<std::string> listed;
    for (const FileCase &c : kFileCases) {
        SCOPED_TRACE(c.file);
        listed.insert(c.file);
        const std::string bytes = readFile(directory / c.file);
        ASSERT_FALSE(bytes.empty()) << "missing from " << directory;
        const Outcome out = run(bytes);
        expectStatuses(out, c.infoStatus, c.loadStatus);
        if (out.infoStatus == FLT_SUCCESS) {
            EXPECT_EQ(out.info.width, c.width);
            EXPECT_EQ(out.info.height, c.height);
        }
        EXPECT_EQ(out.strips.size(), c.strips);
        if (!c.firstRow.empty() && !out.strips.empty()) {
            EXPECT_EQ(out.strips[0], c.firstRow);
        }
    }
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_EQ(listed.count(entry.path().filename().string()), 1u)
            << entry.path().filename() << " has no expected outcome";
    }
}

// A few bytes whose header claims rows they cannot hold, as a file cut in its first row would:
// each is refused before any block is allocated, the rows' memory sized from the header alone.
struct TinyCase {
    const char *name;
    std::string bytes;
};

const TinyCase kTinyCases[] = {
    {.name = "P5 row of 2 GiB", .bytes = "P5 2147483640 1 255\n\000255\n\000"_b},
    {.name = "P1 row of 2e9 pixels", .bytes = "P1 2000000000 1\n0"},
    {.name = "P2 row of 7e8 samples", .bytes = "P2 700000000 1 255\n1 "},
    {.name = "P3 row of 3e8 samples", .bytes = "P3 100000000 1 255\n1 2 3\n"},
    {.name = "P4 row of 2e9 pixels", .bytes = "P4 2000000000 1\n\xff"_b},
    {.name = "P6 row of two-byte samples", .bytes = "P6 300000000 1 65535\n\000\001"_b},
    // Rows the kernel's memory would hold: nothing else stops them.
    {.name = "P5 row of 30 MB", .bytes = "P5 30000000 1 255\n" + std::string(100, 'x')},
    {.name = "P2 row of 3 MB", .bytes = "P2 3000000 1 255\n1 2 3 4 5 6 7 8 9\n"},
    {.name = "P5 a row short of its first",
     .bytes = "P5 1000 1000000 255\n" + std::string(999, 'x')},
};

TEST_F(Hostile, TinyFilesOfHugeRowsAllocateNothing) {
    for (const TinyCase &c : kTinyCases) {
        SCOPED_TRACE(c.name);
        const Outcome out = run(c.bytes);
        expectStatuses(out, FLT_SUCCESS, FLT_ERR_FILE_FORMAT);
        EXPECT_TRUE(out.strips.empty());
        EXPECT_EQ(testkernel::callsOf(Call::Alloc).size(), 0u) << "no block for rows never there";
    }
}

// A small file of each variant, built from its header and rows, so that the offset at which each
// row is complete is known: after its last pixel character or its last sample's separator.
struct Cuttable {
    const char *name;
    std::string header;
    std::vector<std::string> rows;
    size_t heightAt;  // the offset of the height's first digit

    std::string bytes() const {
        std::string all = header;
        for (const std::string &row : rows) all += row;
        return all;
    }
    // The rows that a file cut to length holds whole.
    size_t rowsWithin(size_t length) const {
        size_t end = header.size(), whole = 0;
        for (const std::string &row : rows) {
            end += row.size();
            if (end <= length) ++whole;
        }
        return whole;
    }
};

const Cuttable kCuttable[] = {
    {.name = "P1",
     .header = "P1\n# c\n10 2\n",
     .rows = {"0101010101", "\n1 1 1 1 1 0 0 0 0 0"},
     .heightAt = 10},
    {.name = "P2",
     .header = "P2 # c\n3 2 255\n",
     .rows = {"0 128 255\n", "17 0 9\n"},
     .heightAt = 9},
    {.name = "P3",
     .header = "P3\n2 2 255\n",
     .rows = {"1 2 3 4 5 6\n", "7 8 9 10 11 12\n"},
     .heightAt = 5},
    {.name = "P4", .header = "P4\n#c\n10 2\n", .rows = {"\x5a\xc0", "\xa5\x40"}, .heightAt = 9},
    {.name = "P5",
     .header = "P5 3 2 255\n",
     .rows = {"\x01\x80\xff", "\x11\x00\x09"_b},
     .heightAt = 5},
    {.name = "P6",
     .header = "P6 2 2 65535\n",
     .rows = {"\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06"_b,
              "\xff\xff\x00\x00\x80\x00\x01\x00\x02\x00\x03\x00"_b},
     .heightAt = 5},
};

TEST_F(Hostile, FilesCutAtEveryByte) {
    for (const Cuttable &file : kCuttable) {
        const std::string whole = file.bytes();
        const Outcome complete = run(whole);
        ASSERT_EQ(complete.loadStatus, FLT_SUCCESS) << file.name;
        ASSERT_EQ(complete.strips.size(), 2u) << file.name;
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(file.name) + " cut to " + std::to_string(length) + " bytes");
            const Outcome cut = run(whole.substr(0, length));
            if (length < 2) {
                expectStatuses(cut, FLT_ERR_FILE_READ, FLT_ERR_FILE_FORMAT);
            } else if (length <= file.heightAt) {
                // The header ends before the height: no image of no rows.
                expectStatuses(cut, FLT_ERR_BAD_HEADER, FLT_ERR_FILE_FORMAT);
            } else {
                expectStatuses(cut, FLT_SUCCESS, FLT_ERR_FILE_FORMAT);
            }
            const size_t rows = length <= file.heightAt ? 0 : file.rowsWithin(length);
            ASSERT_EQ(cut.strips.size(), rows);
            const std::vector<Bytes> firstRows(complete.strips.begin(),
                                               complete.strips.begin() + static_cast<long>(rows));
            EXPECT_EQ(cut.strips, firstRows)
                << "the rows before the cut, as the whole file gives them";
        }
    }
}

TEST_F(Hostile, HeaderBytesOutsideTheSyntax) {
    for (int byte = 128; byte <= 254; ++byte) {
        SCOPED_TRACE(byte);
        const Outcome out =
            run("P5 2" + std::string(1, static_cast<char>(byte)) + "1 255\n\x01\x02"_b);
        expectStatuses(out, FLT_ERR_BAD_HEADER, FLT_ERR_FILE_FORMAT);
    }
    // 255 is a separator.
    const Outcome out = run("P5 2\xff"
                            "1 255\n\x01\x02"_b);
    expectStatuses(out, FLT_SUCCESS, FLT_SUCCESS);
    EXPECT_EQ(out.info.width, 2);
}

// Long rows and tall images of every variant load whole, holding one row and one file line.
TEST_F(Hostile, OneRowAndOneColumnOfAHundredThousand) {
    struct Variant {
        char digit;
        int32_t depth;
        bool ascii;
    };
    const Variant variants[] = {{'1', 1, true},  {'2', 8, true},  {'3', 24, true},
                                {'4', 1, false}, {'5', 8, false}, {'6', 24, false}};
    const int32_t shapes[][2] = {{100000, 1}, {1, 100000}};
    for (const Variant &v : variants) {
        for (const auto &shape : shapes) {
            const int32_t width = shape[0], height = shape[1];
            SCOPED_TRACE(std::string("P") + v.digit + " " + std::to_string(width) + " x " +
                         std::to_string(height));
            const int32_t samples = v.depth == 24 ? 3 : 1;
            std::string bytes = std::string("P") + v.digit + " " + std::to_string(width) + " " +
                                std::to_string(height) + (v.depth == 1 ? "\n" : " 255\n");
            // Sample s of the image is s % 251; pixel p of a bilevel image is white when p % 3 is
            // 0. The rows in memory hold zeros after their pixels, and the bits after a P4 row's
            // last pixel are the complements of the file's zero padding.
            const auto memoryRow = static_cast<size_t>(flt::memLineSize(width, v.depth));
            std::vector<Bytes> expected(static_cast<size_t>(height), Bytes(memoryRow, 0));
            int64_t index = 0;
            for (int32_t row = 0; row < height; ++row) {
                uint8_t packed = 0;
                Bytes &memory = expected[static_cast<size_t>(row)];
                if (v.depth == 1 && !v.ascii && width % 8 != 0) {
                    memory[static_cast<size_t>(width / 8)] =
                        static_cast<uint8_t>(0xFFu >> (width % 8));
                }
                for (int32_t p = 0; p < width; ++p, ++index) {
                    const bool white = index % 3 == 0;
                    if (v.depth == 1 && white)
                        memory[static_cast<size_t>(p / 8)] |=
                            static_cast<uint8_t>(0x80u >> (p % 8));
                    if (v.depth == 1 && v.ascii) bytes += white ? "0 " : "1 ";
                    if (v.depth == 1 && !v.ascii) {
                        if (!white) packed = static_cast<uint8_t>(packed | 0x80u >> (p % 8));
                        if (p % 8 == 7 || p == width - 1)
                            bytes += static_cast<char>(std::exchange(packed, 0));
                    }
                    for (int32_t s = 0; v.depth != 1 && s < samples; ++s) {
                        const int value = static_cast<int>((index * samples + s) % 251);
                        memory[static_cast<size_t>(p * samples + s)] = static_cast<uint8_t>(value);
                        if (v.ascii)
                            bytes += std::to_string(value) + "\n";
                        else
                            bytes += static_cast<char>(value);
                    }
                }
            }
            const Outcome out = run(bytes);
            expectStatuses(out, FLT_SUCCESS, FLT_SUCCESS);
            ASSERT_EQ(out.strips.size(), static_cast<size_t>(height));
            // The samples come out as they went in; the first row that differs is shown.
            for (size_t row = 0; row < expected.size(); ++row) {
                ASSERT_EQ(out.strips[row], expected[row]) << "row " << row;
            }
            // The strip and the line buffer, sized by the row; never the image.
            const std::vector<testkernel::CallRecord> blocks = testkernel::callsOf(Call::Alloc);
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0].count, flt::memLineSize(width, v.depth));
            EXPECT_LE(blocks[1].count, int64_t{width} * samples);
        }
    }
}

}  // namespace
