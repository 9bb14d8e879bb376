/*
 * Answers lookups by format identifier or by magic from one constant table expanded from the
 * module's list of variants, so that the functions agree on a variant's magic, family and depth.
 * An identifier outside the table finds no entry, and the functions that look one up each turn
 * that into their own neutral value.
 */
#include "tools/pnmhost/reading/formats.h"

#include "filter/filter.h"

namespace pnmhost {
namespace {

struct Format {
    int32_t format;
    const char *variant;
    const char *family;
    bool plain;
    int32_t depth;
};

#define PNMHOST_FORMAT(format, magic, family, plain, bitsPerPixel) \
    Format{format, magic, family, (plain) != 0, bitsPerPixel},
constexpr Format kFormats[] = {FLT_VARIANTS(PNMHOST_FORMAT)};
#undef PNMHOST_FORMAT

const Format *find(int32_t format) {
    for (const Format &f : kFormats) {
        if (f.format == format) return &f;
    }
    return nullptr;
}

}  // namespace

std::string variantOf(int32_t format) {
    const Format *f = find(format);
    return f != nullptr ? f->variant : "";
}

// The whole string must match, case included: "p5" gives 0.
int32_t formatOf(const std::string &variant) {
    for (const Format &f : kFormats) {
        if (variant == f.variant) return f.format;
    }
    return 0;
}

int32_t depthOf(int32_t format) {
    const Format *f = find(format);
    return f != nullptr ? f->depth : 0;
}

std::string kindOf(int32_t format) {
    const Format *f = find(format);
    if (f == nullptr) return "PNM plain ()";
    return std::string(f->family) + (f->plain ? " plain (" : " raw (") + f->variant + ")";
}

}  // namespace pnmhost
