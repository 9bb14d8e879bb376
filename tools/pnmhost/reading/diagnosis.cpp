#include "tools/pnmhost/reading/diagnosis.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "filter/filter.h"
#include "pnm/byte_class.h"
#include "tools/pnmhost/reading/header_scan.h"
#include "tools/pnmhost/reading/raster_scan.h"

namespace pnmhost {
namespace {

// Rows, sizes and offsets must fit the host's signed 32-bit words.
constexpr int64_t kMaxWord = std::numeric_limits<int32_t>::max();
constexpr size_t kBlock = size_t{1} << 16;
// What a message shows of a magic that is none.
constexpr size_t kShownMagic = 4;
const char *const kNumberNames[3] = {"width", "height", "maxval"};
const char *const kChannelNames[3] = {"red", "green", "blue"};

// The held file's bytes in order from an offset on: one block in memory, whatever its size.
class HeldBytes {
public:
    HeldBytes(const HeldInput &input, int64_t from) : input_(input), end_(from) {}

    // False at the end of the file or on a failed read, which failed() tells apart.
    bool next(uint8_t &byte) {
        if (at_ == got_ && !refill()) return false;
        byte = block_[at_++];
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool refill() {
        const int64_t got = input_.readAt(end_, block_.data(), block_.size());
        failed_ = got < 0;
        if (got <= 0) return false;
        end_ += got;
        got_ = static_cast<size_t>(got);
        at_ = 0;
        return true;
    }

    const HeldInput &input_;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(kBlock);
    int64_t end_;  // the offset after the block
    size_t got_ = 0, at_ = 0;
    bool failed_ = false;
};

// Bytes in double quotes, each one that is not printable ASCII as \xNN: one line, whatever the
// file holds.
std::string quoted(const std::vector<uint8_t> &bytes) {
    std::string text = "\"";
    for (const uint8_t byte : bytes) {
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text + "\"";
}

std::string number(int64_t value) { return std::to_string(value); }

// "300 by 200 by 3", a factor of 1 left out.
std::string byText(int64_t width, std::optional<int64_t> height, int64_t third) {
    std::string text = number(width);
    if (height) text += " by " + number(*height);
    if (third > 1) text += " by " + number(third);
    return text;
}

// A header as the module reads it, and what it refuses in it.
struct Header {
    HeaderScan scan{0, 0};
    int64_t size = 0;    // the offset of the pixel data, once read whole
    bool whole = false;  // read as the module takes it: the numbers and size hold
    std::string wrong;   // what the module refuses, in words; empty for none found
};

// The height has begun: a file that ends from here on has a header, which the rows then lack.
bool heightBegun(const HeaderScan &scan) {
    return scan.field() > 1 || (scan.field() == 1 && scan.inNumber());
}

// The whole of a number the module stopped reading at a digit too many: the digits that follow.
std::string tooLarge(const HeaderScan &scan, HeldBytes &bytes) {
    const int field = scan.field();
    std::string digits = number(scan.number(field));
    uint8_t byte = 0;
    while (bytes.next(byte) && pnm::classOf(byte) == pnm::ByteClass::Digit) {
        if (digits.size() == kShownDigits) {
            digits += "...";
            break;
        }
        digits += static_cast<char>(byte);
    }
    return std::string(kNumberNames[field]) + " " + digits + " is above " +
           number(HeaderScan::limitOf(field));
}

// The row, the row in memory and the image, each of which must fit the host's words.
std::string sizeWrong(const HeaderScan &scan) {
    const int64_t width = scan.number(0), height = scan.number(1);
    if (width == 0 && height > 0) {
        return "width 0 with height " + number(height) + ": a row needs at least one pixel";
    }
    const int32_t bitsPerPixel = scan.bitsPerPixel();
    const int64_t pixelBytes = bitsPerPixel / 8;
    // Only two-byte samples make a row of the file longer than the row in memory.
    const bool twoByteSamples = scan.variant() > 3 && scan.number(2) > 255;
    if (twoByteSamples && scan.lineBytes() > kMaxWord) {
        return "a row of " + byText(width, std::nullopt, scan.samplesPerPixel()) +
               " by 2 bytes in the file does not fit the host's 32-bit words";
    }
    const int64_t memLine = FLT_ROW_BYTES_WIDE(width, bitsPerPixel);
    const bool padded = pixelBytes == 0 || memLine != width * pixelBytes;
    const std::string paddedTo = "padded to " + number(memLine);
    if (memLine > kMaxWord) {
        return "a row of " + byText(width, std::nullopt, pixelBytes) + " bytes" +
               (padded ? ", " + paddedTo + "," : "") + " does not fit the host's 32-bit words";
    }
    if (memLine * height <= kMaxWord) return "";
    if (pixelBytes == 0) {
        return number(height) + " rows of " + number(memLine) +
               " bytes do not fit the host's 32-bit words";
    }
    return byText(width, height, pixelBytes) + " bytes" +
           (padded ? ", in rows " + paddedTo + "," : "") + " do not fit the host's 32-bit words";
}

Header readHeader(const HeldInput &input) {
    Header header;
    const int64_t size = input.heldSize();
    if (size == 0) header.wrong = "the file is empty";
    if (size == 1) header.wrong = "the file holds only 1 byte";
    if (size < 2) return header;
    HeldBytes bytes(input, 0);
    std::vector<uint8_t> start;
    uint8_t byte = 0;
    while (start.size() < 2 && bytes.next(byte)) start.push_back(byte);
    if (start.size() < 2) return header;
    header.scan = HeaderScan(start[0], start[1]);
    HeaderScan &scan = header.scan;
    if (scan.refused()) {
        while (start.size() < kShownMagic && bytes.next(byte)) start.push_back(byte);
        header.wrong = "the file starts with " + quoted(start) + ", not with P1 to P6";
        return header;
    }
    int64_t taken = 2;
    while (!scan.ended() && bytes.next(byte)) {
        // The pixel data's offset is one of the host's words.
        if (taken == kMaxWord) {
            header.wrong = "the header runs past " + number(kMaxWord) + " bytes";
            return header;
        }
        ++taken;
        scan.take(byte);
    }
    if (bytes.failed()) return header;
    const std::string field = kNumberNames[scan.field() < 3 ? scan.field() : 2];
    if (scan.tooLarge()) {
        header.wrong = tooLarge(scan, bytes);
    } else if (scan.refused()) {
        header.wrong = quoted({byte}) + " at offset " + number(taken - 1) +
                       (scan.inNumber() ? ", in the " : ", before the ") + field +
                       ": a header holds only digits, separators and comments";
    } else if (!scan.ended() && !heightBegun(scan)) {
        header.wrong = std::string("the file ends ") + (scan.inComment() ? "in a comment " : "") +
                       "before its " + kNumberNames[scan.field() == 0 && !scan.inNumber() ? 0 : 1];
    } else {
        header.wrong = sizeWrong(scan);
        header.whole = header.wrong.empty();
        header.size = taken;
    }
    return header;
}

// "the sample at row 2, column 7", "the green sample at ...": rows and columns count from 1.
std::string sampleAt(int64_t sample, int64_t rowSamples, int samplesPerPixel) {
    const int64_t row = sample / rowSamples + 1, within = sample % rowSamples;
    const std::string channel =
        samplesPerPixel == 3 ? std::string(kChannelNames[within % 3]) + " " : "";
    return "the " + channel + "sample at row " + number(row) + ", column " +
           number(within / samplesPerPixel + 1);
}

std::string endsAt(int64_t pixel, int64_t width, int64_t height) {
    return "the file ends at row " + number(pixel / width + 1) + ", column " +
           number(pixel % width + 1) + "; the image has " + number(height) +
           (height == 1 ? " row" : " rows");
}

// Where a plain file ends before its image does.
std::string endsEarly(const RasterScan &raster, const HeaderScan &scan) {
    const int64_t width = scan.number(0), height = scan.number(1);
    if (scan.variant() == 1) return endsAt(raster.done(), width, height);
    if (raster.inNumber() && raster.done() + 1 == raster.total()) {
        return "the file ends right after the last sample, which needs a separator after it";
    }
    return endsAt(raster.done() / scan.samplesPerPixel(), width, height);
}

// A plain raster, read as the module reads it: in a PBM only the end of the file fails it; in a
// PGM or PPM also a byte that may not stand between samples, or a sample of a maxval above 255
// past 32 bits.
std::string plainRasterWrong(HeldBytes &bytes, const HeaderScan &scan) {
    RasterScan raster(scan);
    uint8_t byte = 0;
    while (raster.end() == RasterEnd::More) {
        if (!bytes.next(byte)) return bytes.failed() ? "" : endsEarly(raster, scan);
        raster.take(&byte, 1);
    }
    // Only a PGM or PPM sample is refused.
    const auto sample = [&] {
        const int samplesPerPixel = scan.samplesPerPixel();
        return sampleAt(raster.done(), scan.number(0) * samplesPerPixel, samplesPerPixel);
    };
    switch (raster.end()) {
    case RasterEnd::NotASample: return sample() + " is not a number: " + quoted({byte});
    case RasterEnd::PastThirtyTwoBits: return sample() + " is past 32 bits";
    case RasterEnd::More:
    case RasterEnd::Complete: break;
    }
    return "";
}

std::string rasterWrong(const HeldInput &input, const Header &header) {
    const HeaderScan &scan = header.scan;
    HeldBytes bytes(input, header.size);
    if (scan.variant() <= 3) return plainRasterWrong(bytes, scan);
    const int64_t needed = scan.rasterBytes();
    const int64_t there = input.heldSize() - header.size;
    if (there >= needed) return "";
    return "the raster needs " + number(needed) + " bytes; the file ends after " + number(there);
}

// The statuses that stand for something wrong in the file, rather than in memory or the host.
bool aboutTheFile(int32_t status) {
    return status == FLT_ERR_FILE_READ || status == FLT_ERR_FILE_FORMAT ||
           status == FLT_ERR_BAD_HEADER;
}

constexpr const char *kChanged = "the file changed while it was read";

}  // namespace

std::string diagnoseDescribe(const HeldInput &input, int32_t status) {
    if (!input.unchanged()) return kChanged;
    if (!aboutTheFile(status)) return "";
    return readHeader(input).wrong;
}

std::string diagnoseLoad(const HeldInput &input, int32_t status, bool changed) {
    if (changed || !input.unchanged()) return kChanged;
    if (!aboutTheFile(status)) return "";
    const Header header = readHeader(input);
    return header.whole ? rasterWrong(input, header) : header.wrong;
}

}  // namespace pnmhost
