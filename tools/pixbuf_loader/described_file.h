// What the loader knows of a file before it loads it: what fltInfo says, and the header's
// maxval, which fltInfo does not report and a colour file's samples need to be scaled by.
#ifndef PIXBUF_LOADER_DESCRIBED_FILE_H
#define PIXBUF_LOADER_DESCRIBED_FILE_H

#include <cstdint>
#include <string>

#include "filter/filter.h"
#include "tools/pixbuf_loader/filter_module.h"

namespace pixbuf_loader {

struct DescribedFile {
    FltFileInfo info{};
    // 1 for bilevel; the header's third number for gray and colour.
    int64_t maxval = 0;
};

// Describes the file at path through the kernel: FLT_SUCCESS, or the status of the failure.
int32_t describeFile(const FilterModule &module, const std::string &path, DescribedFile &described);
// The same, false with a GError on a failure.
bool describeOrFail(const FilterModule &module, const std::string &path, DescribedFile &described,
                    GError **error);

}  // namespace pixbuf_loader

#endif
