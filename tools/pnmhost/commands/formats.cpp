/*
 * Ties each format code to its variant string and depth through one table, which three linear
 * scans read; a key with no row gives an empty string or 0, not an error.
 */
#include "tools/pnmhost/commands/formats.h"

#include "filter/filter.h"

namespace pnmhost {
namespace {

struct Format {
    int32_t format;
    const char *variant;
    int32_t depth;
};

// No row may use 0 as its code, because checkOptions takes 0 from formatOf as an unknown variant.
constexpr Format kFormats[] = {
    {FLT_FORMAT_PBM_ASCII, "P1", 1},  {FLT_FORMAT_PGM_ASCII, "P2", 8},
    {FLT_FORMAT_PPM_ASCII, "P3", 24}, {FLT_FORMAT_PBM_BINARY, "P4", 1},
    {FLT_FORMAT_PGM_BINARY, "P5", 8}, {FLT_FORMAT_PPM_BINARY, "P6", 24},
};

}  // namespace

std::string variantOf(int32_t format) {
    for (const Format &f : kFormats) {
        if (f.format == format) return f.variant;
    }
    return "";
}

int32_t formatOf(const std::string &variant) {
    for (const Format &f : kFormats) {
        if (variant == f.variant) return f.format;
    }
    return 0;
}

int32_t depthOf(int32_t format) {
    for (const Format &f : kFormats) {
        if (f.format == format) return f.depth;
    }
    return 0;
}

}  // namespace pnmhost
