// pnmhost's count of a raster, which says where a stream's image ends: the same end after the
// same bytes however the bytes come, and a read of leastLeft() bytes never takes one after the
// image.
#include "tools/pnmhost/reading/raster_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "tests/support/case_name.h"

namespace {

using namespace std::string_view_literals;
using pnmhost::HeaderScan;
using pnmhost::RasterEnd;
using pnmhost::RasterScan;

struct Raster {
    const char *name;
    std::string_view file;  // the header, then the raster and what follows it
    RasterEnd end;
    size_t taken;  // the raster's bytes up to the one that ended the scan, or all for More
};

// The header's numbers as the module reads them, and the offset of the raster.
HeaderScan scanHeader(std::string_view file, size_t &rasterAt) {
    HeaderScan header(static_cast<uint8_t>(file[0]), static_cast<uint8_t>(file[1]));
    for (rasterAt = 2; !header.ended() && rasterAt < file.size(); ++rasterAt) {
        header.take(static_cast<uint8_t>(file[rasterAt]));
    }
    return header;
}

const uint8_t *bytesOf(std::string_view text) {
    return reinterpret_cast<const uint8_t *>(text.data());
}

class RasterScanRows : public testing::TestWithParam<Raster> {};

TEST_P(RasterScanRows, EndsAfterTheSameBytesAtOnceOrByteByByte) {
    const Raster row = GetParam();
    size_t at = 0;
    const HeaderScan header = scanHeader(row.file, at);
    ASSERT_TRUE(header.ended() && header.fits());
    const std::string_view raster = row.file.substr(at);

    RasterScan whole(header);
    EXPECT_EQ(row.taken, whole.take(bytesOf(raster), raster.size()));
    EXPECT_EQ(row.end, whole.end());

    RasterScan single(header);
    size_t taken = 0;
    while (taken < raster.size() && single.end() == RasterEnd::More) {
        taken += single.take(bytesOf(raster) + taken, 1);
    }
    EXPECT_EQ(row.taken, taken);
    EXPECT_EQ(row.end, single.end());
}

TEST_P(RasterScanRows, ReadsOfTheLeastLeftStopAtTheImagesEnd) {
    const Raster row = GetParam();
    size_t at = 0;
    const HeaderScan header = scanHeader(row.file, at);
    const std::string_view raster = row.file.substr(at);
    RasterScan scan(header);
    size_t read = 0;
    while (read < raster.size() && scan.end() == RasterEnd::More) {
        const auto asked = static_cast<size_t>(scan.leastLeft());
        ASSERT_GT(asked, 0u);
        // An image that ends is never read past; a refused one only as far as the read went.
        if (row.end == RasterEnd::Complete) {
            ASSERT_LE(read + asked, row.taken) << "at " << read;
        }
        const size_t got = std::min(asked, raster.size() - read);
        scan.take(bytesOf(raster) + read, got);
        read += got;
    }
    EXPECT_EQ(row.end, scan.end());
    if (row.end == RasterEnd::Complete) {
        EXPECT_EQ(row.taken, read);
    }
    if (row.end != RasterEnd::More) {
        EXPECT_EQ(0, scan.leastLeft());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, RasterScanRows,
    testing::Values(
        // Plain PBM: a pixel is "0" or "1"; other bytes are skipped, and "#" starts a comment
        // that only LF ends.
        Raster{.name = "P1 ends at its last pixel",
               .file = "P1 3 1\nx0 1\t1\n0"sv,
               .end = RasterEnd::Complete,
               .taken = 6},
        Raster{.name = "P1 pixels in a comment are none",
               .file = "P1 3 1\n0 # 1 1\n1 0\n"sv,
               .end = RasterEnd::Complete,
               .taken = 11},
        Raster{.name = "P1 CR ends no comment",
               .file = "P1 2 1\n0#1\r1\n1\n"sv,
               .end = RasterEnd::Complete,
               .taken = 7},
        Raster{.name = "P1 comment runs to the end",
               .file = "P1 2 1\n0#1"sv,
               .end = RasterEnd::More,
               .taken = 3},
        // Plain PGM and PPM: a sample ends with its separator; anything else is refused.
        Raster{.name = "P2 ends at the separator after its last sample",
               .file = "P2 2 1 255\n1\xff"
                       "22\r\n3"sv,
               .end = RasterEnd::Complete,
               .taken = 5},
        Raster{.name = "P2 last sample without a separator",
               .file = "P2 2 1 255\n1 2"sv,
               .end = RasterEnd::More,
               .taken = 3},
        Raster{.name = "P2 comment refused",
               .file = "P2 2 1 255\n1 #2\n"sv,
               .end = RasterEnd::NotASample,
               .taken = 3},
        Raster{.name = "P3 letter refused",
               .file = "P3 1 1 255\n1 2x 3\n"sv,
               .end = RasterEnd::NotASample,
               .taken = 4},
        Raster{.name = "P2 byte samples of any length",
               .file = "P2 1 1 255\n99999999999999999999 1"sv,
               .end = RasterEnd::Complete,
               .taken = 21},
        Raster{.name = "P2 deep sample of 32 bits",
               .file = "P2 1 1 65535\n4294967295\n1"sv,
               .end = RasterEnd::Complete,
               .taken = 11},
        Raster{.name = "P3 deep sample past 32 bits",
               .file = "P3 1 1 65535\n4294967296 1 1\n"sv,
               .end = RasterEnd::PastThirtyTwoBits,
               .taken = 10},
        Raster{.name = "P3 no rows",
               .file = "P3 4 0 255\n1 2 3\n"sv,
               .end = RasterEnd::Complete,
               .taken = 0},
        // Binary: the bytes the header gives the size of.
        Raster{.name = "P4 rows of whole bytes",
               .file = "P4 9 2\n\x01\x02\x03\x04\x05"sv,
               .end = RasterEnd::Complete,
               .taken = 4},
        Raster{.name = "P5 cut short",
               .file = "P5 2 2 255\n\0\0"sv,
               .end = RasterEnd::More,
               .taken = 2},
        Raster{.name = "P6 two bytes a sample",
               .file = "P6 1 1 65535\n\0\1\0\2\0\3\0"sv,
               .end = RasterEnd::Complete,
               .taken = 6}),
    CaseName());

}  // namespace
