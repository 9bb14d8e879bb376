// The room a convert sets aside for a binary target: the whole raster for a true file, no more
// than the input can hold for one whose header claims more rows than it has.
#include "tools/pnmhost/streaming/disk_reservation.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

struct Reservation {
    const char *name;
    int32_t inputFormat;
    int32_t width, height;
    int64_t inputBytes;
    int32_t targetFormat;
    int64_t reserved;
};

FltFileInfo infoOf(const Reservation &row) {
    FltFileInfo info{};
    info.format = row.inputFormat;
    info.width = row.width;
    info.height = row.height;
    return info;
}

class DiskReservation : public testing::TestWithParam<Reservation> {};

TEST_P(DiskReservation, CoversTheRowsTheInputCanHold) {
    const Reservation &row = GetParam();
    EXPECT_EQ(pnmhost::reservedRasterBytes(row.targetFormat, infoOf(row), row.inputBytes),
              row.reserved);
}

// 15 bytes of header "P5\n4096 4096\n255\n"; a P4 row of 4096 pixels is 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, DiskReservation,
    testing::Values(Reservation{"TrueGrayToColour", FLT_FORMAT_PGM_BINARY, 4096, 4096, 16777231,
                                FLT_FORMAT_PPM_BINARY, int64_t{3} * 4096 * 4096},
                    Reservation{"TrueColourToBilevel", FLT_FORMAT_PPM_BINARY, 4096, 4096,
                                int64_t{3} * 4096 * 4096 + 15, FLT_FORMAT_PBM_BINARY,
                                int64_t{512} * 4096},
                    Reservation{"TrueBilevelToColour", FLT_FORMAT_PBM_BINARY, 4096, 4096,
                                512 * 4096 + 12, FLT_FORMAT_PPM_BINARY, int64_t{3} * 4096 * 4096},
                    Reservation{"PlainInputToGray", FLT_FORMAT_PPM_ASCII, 100, 50, 3 * 100 * 50 * 4,
                                FLT_FORMAT_PGM_BINARY, 100 * 50},
                    // A file of a few bytes whose header claims two billion rows.
                    Reservation{"TinyFileClaimingRows", FLT_FORMAT_PGM_BINARY, 1, 2000000000, 22,
                                FLT_FORMAT_PPM_BINARY, 3 * 22},
                    Reservation{"TinyFileClaimingWideRows", FLT_FORMAT_PBM_BINARY, 2000000000, 1,
                                20, FLT_FORMAT_PGM_BINARY, 0},
                    Reservation{"PlainTarget", FLT_FORMAT_PGM_BINARY, 64, 64, 64 * 64 + 11,
                                FLT_FORMAT_PGM_ASCII, 0},
                    Reservation{"UnknownInputSize", FLT_FORMAT_PGM_BINARY, 64, 64, -1,
                                FLT_FORMAT_PGM_BINARY, 0}),
    CaseName());

}  // namespace
