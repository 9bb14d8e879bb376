// The maxval of a PNM file, which fltInfo does not report, read from the file's header.
#ifndef PNMHOST_HEADER_MAXVAL_H
#define PNMHOST_HEADER_MAXVAL_H

#include <cstdint>
#include <optional>
#include <string>

namespace pnmhost {

// 1 for a bilevel file; for gray and colour files the header's third number, or 0 where the file
// ends before it, as the module reads it. Nothing when the file does not open or its header
// cannot be read as one.
std::optional<int32_t> readMaxval(const std::string &file);
// The same for a file the kernel holds open, read from its start; the position is left after
// what was read.
std::optional<int32_t> readMaxval(int32_t kernelFile);

}  // namespace pnmhost

#endif
