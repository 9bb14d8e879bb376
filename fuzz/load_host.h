// A host for the fuzz targets: describes and loads a file of the in-memory test kernel the way a
// real host would, and checks on the way every promise the module makes to a host. A broken
// promise aborts, which libFuzzer reports as a finding.
#ifndef PNMFILTER_FUZZ_LOAD_HOST_H
#define PNMFILTER_FUZZ_LOAD_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tests/support/test_data.h"

namespace fuzzhost {

[[noreturn]] void fail(const char *what, const char *file, int line);

#define FUZZ_CHECK(condition)                                               \
    do {                                                                    \
        if (!(condition)) ::fuzzhost::fail(#condition, __FILE__, __LINE__); \
    } while (false)

// Kernel blocks above this are refused, as by a host short of memory: a header may claim rows of
// any size, and the fuzzer must not hold them.
constexpr int64_t kKernelMemory = int64_t{1} << 20;

// A host gives up on an image after this many strips. Every row takes at least one byte of a file
// far shorter than this, so only a load that delivers rows without pixels gets this far.
constexpr int32_t kMostStrips = 1 << 16;
// What the host's row callback returns when it gives up.
using testdata::kHostGaveUp;

struct Decoded {
    int32_t infoStatus = 0;
    FltFileInfo info{};
    int32_t status = 0;                      // of fltLoad
    int32_t rowBytes = 0;                    // bytes of one row in memory
    std::vector<std::vector<uint8_t>> rows;  // every strip delivered, in order
    bool hasPalette = false;
    std::vector<KernelColor> palette;
};

// Describes and then loads the test kernel's file name. Leaves nothing held in the kernel: the
// palette that the load made is read and released here.
Decoded describeAndLoad(const std::string &name);

// Has the row reader use one of the levels this CPU runs, drawn from the input's size, so that
// an input reproduces with its level and the corpus covers each of them.
void useSimdLevelFor(size_t inputSize);

}  // namespace fuzzhost

#endif
