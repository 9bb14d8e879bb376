// How a PNM file's bytes read outside the binary pixel data: the one table that the header reader,
// the row reader's plain and vector loops and a host's scan of a file all take them from.
// Standard library only, so that a host can include it too.
#ifndef PNMFILTER_PNM_BYTE_CLASS_H
#define PNMFILTER_PNM_BYTE_CLASS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace pnm {

enum class ByteClass : uint8_t {
    Other,
    Separator,
    CommentStart,
    Digit
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
    std::array<ByteClass, 256> classes{};
    for (size_t digit = '0'; digit <= '9'; ++digit) classes[digit] = ByteClass::Digit;
    // 255 separates too: files written on systems that pad with it are read as intended.
    for (size_t separator : {9u, 10u, 13u, 32u, 255u}) classes[separator] = ByteClass::Separator;
    classes['#'] = ByteClass::CommentStart;
    return classes;
}

inline constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

constexpr ByteClass classOf(uint8_t byte) { return kByteClasses[byte]; }

// A comment runs from its start up to and including this byte, or to the end of the file, in a
// header and in a P1 raster alike; a CR does not end it.
inline constexpr uint8_t kCommentEnd = '\n';

constexpr bool endsComment(uint8_t byte) { return byte == kCommentEnd; }

// P1's pixel characters, two of the digits: "0" is white, "1" black.
inline constexpr uint8_t kWhitePixel = '0';
inline constexpr uint8_t kBlackPixel = '1';

static_assert(classOf(kWhitePixel) == ByteClass::Digit && classOf(kBlackPixel) == ByteClass::Digit);
static_assert(classOf(kCommentEnd) == ByteClass::Separator, "outside a comment it separates");

constexpr bool isBilevelPixel(uint8_t byte) { return byte == kWhitePixel || byte == kBlackPixel; }

constexpr size_t countOfClass(ByteClass wanted) {
    size_t count = 0;
    for (ByteClass byteClass : kByteClasses) count += byteClass == wanted ? 1 : 0;
    return count;
}

// Every byte of a class, in order: what vector code compares a block with.
template <ByteClass kWanted>
constexpr std::array<uint8_t, countOfClass(kWanted)> bytesOfClass() {
    std::array<uint8_t, countOfClass(kWanted)> bytes{};
    size_t kept = 0;
    for (size_t byte = 0; byte < kByteClasses.size(); ++byte) {
        if (kByteClasses[byte] == kWanted) bytes[kept++] = static_cast<uint8_t>(byte);
    }
    return bytes;
}

inline constexpr std::array kSeparatorBytes = bytesOfClass<ByteClass::Separator>();
inline constexpr std::array kCommentStartBytes = bytesOfClass<ByteClass::CommentStart>();

// The digits are one run of bytes, the first worth 0: a range test finds them, and a byte's value
// is its distance from the first.
inline constexpr std::array kDigitBytes = bytesOfClass<ByteClass::Digit>();
inline constexpr uint8_t kFirstDigit = kDigitBytes.front();
inline constexpr uint8_t kDigitCount = kDigitBytes.size();

constexpr bool digitsAreOneRun() {
    for (size_t i = 0; i < kDigitBytes.size(); ++i) {
        if (kDigitBytes[i] != kFirstDigit + i) return false;
    }
    return kDigitCount == 10;
}

static_assert(digitsAreOneRun());

// The digit's value, for a byte of class Digit; 10 or more for any other byte.
constexpr uint32_t digitValue(uint8_t byte) { return byte - uint32_t{kFirstDigit}; }

// How a P1 raster reads its bytes one by one: "0" and "1" are pixels; "#" opens a comment, no byte
// of which is a pixel; every other byte is skipped. A comment left open carries into the next
// bytes handed over.
class BilevelText {
public:
    constexpr explicit BilevelText(bool inComment = false) : inComment_(inComment) {}

    // True when the byte is a pixel.
    constexpr bool takes(uint8_t byte) {
        if (inComment_) {
            inComment_ = !endsComment(byte);
            return false;
        }
        if (classOf(byte) == ByteClass::CommentStart) {
            inComment_ = true;
            return false;
        }
        return isBilevelPixel(byte);
    }

    constexpr bool inComment() const { return inComment_; }

private:
    bool inComment_ = false;
};

}  // namespace pnm

#endif
