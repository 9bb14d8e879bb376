// fltInfo and fltLoad on arbitrary bytes, through the in-memory kernel. Files in the ASCII
// variants are loaded a second time with the kernel handing out a few bytes per read, as a pipe
// does: the rows must come out the same. Every load is made again with each vector level of the
// row reader, which must give the status, the rows and the reads of the plain loops.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/load_host.h"
#include "pnm/sample_loops.h"
#include "tests/support/test_kernel.h"

namespace {

const std::string kFile = "input.pnm";

bool isAscii(int32_t format) {
    return format == FLT_FORMAT_PBM_ASCII || format == FLT_FORMAT_PGM_ASCII ||
           format == FLT_FORMAT_PPM_ASCII;
}

bool hasMagic(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

// Whether the bytes after the magic reach the first digit of the height, read by the header's
// syntax on its own: separators, comments to the end of their line, digits. Any other byte ends
// the header.
bool reachesHeight(const std::vector<uint8_t> &bytes) {
    int numbersBegun = 0;
    bool inNumber = false, inComment = false;
    for (size_t i = 2; i < bytes.size(); ++i) {
        const uint8_t byte = bytes[i];
        if (inComment) {
            inComment = byte != '\n';
        } else if (byte == '#') {
            inComment = true;  // and a number goes on after it
        } else if (byte >= '0' && byte <= '9') {
            if (!inNumber && ++numbersBegun == 2) return true;
            inNumber = true;
        } else if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == 0xFF) {
            inNumber = false;
        } else {
            return false;
        }
    }
    return false;
}

struct Load {
    fuzzhost::Decoded decoded;
    std::vector<int64_t> reads;  // the size asked of every read
};

Load loadBytes(const std::vector<uint8_t> &bytes, int32_t bytesPerRead, pnm::SimdLevel level) {
    testkernel::reset();
    pnm::useSimdLevel(level);
    testkernel::addFile(kFile, bytes);
    testkernel::limitReads(bytesPerRead);
    Load load{fuzzhost::describeAndLoad(kFile), {}};
    for (const testkernel::CallRecord &read : testkernel::callsOf(testkernel::Call::Read)) {
        load.reads.push_back(read.count);
    }
    testkernel::reset();
    return load;
}

// A load at every level above the plain one, each compared with the plain one's.
Load loadAtEveryLevel(const std::vector<uint8_t> &bytes, int32_t bytesPerRead) {
    const Load plain = loadBytes(bytes, bytesPerRead, pnm::SimdLevel::Plain);
    for (pnm::SimdLevel level : {pnm::SimdLevel::Sse41, pnm::SimdLevel::Avx2}) {
        if (level > pnm::bestSimdLevel()) break;
        const Load vector = loadBytes(bytes, bytesPerRead, level);
        FUZZ_CHECK(vector.decoded.infoStatus == plain.decoded.infoStatus);
        FUZZ_CHECK(vector.decoded.status == plain.decoded.status);
        FUZZ_CHECK(vector.decoded.rows == plain.decoded.rows);
        FUZZ_CHECK(vector.reads == plain.reads);
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const fuzzhost::Decoded whole = loadAtEveryLevel(bytes, 0).decoded;
    // A file that ends before its height, or breaks off at a bad byte, is refused; none is taken
    // for an image of no rows.
    if (hasMagic(bytes) && !reachesHeight(bytes)) {
        FUZZ_CHECK(whole.infoStatus == FLT_ERR_BAD_HEADER);
    }
    if (whole.infoStatus != FLT_SUCCESS || !isAscii(whole.info.format)) return 0;

    // The magic is read two bytes at once, so two is the fewest a read may give.
    const int32_t bytesPerRead = 2 + static_cast<int32_t>(size % 5);
    const fuzzhost::Decoded split = loadAtEveryLevel(bytes, bytesPerRead).decoded;
    FUZZ_CHECK(split.infoStatus == whole.infoStatus);
    FUZZ_CHECK(split.status == whole.status);
    FUZZ_CHECK(split.rows == whole.rows);
    return 0;
}
