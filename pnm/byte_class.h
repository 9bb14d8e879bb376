// How the reader sees each byte of a PNM file outside the binary pixel data.
#ifndef PNMFILTER_PNM_BYTE_CLASS_H
#define PNMFILTER_PNM_BYTE_CLASS_H

#include <array>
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
    for (int digit = '0'; digit <= '9'; ++digit) classes[digit] = ByteClass::Digit;
    // 255 separates too: files written on systems that pad with it are read as intended.
    for (int separator : {9, 10, 13, 32, 255}) classes[separator] = ByteClass::Separator;
    classes['#'] = ByteClass::CommentStart;
    return classes;
}

inline constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

constexpr ByteClass classOf(uint8_t byte) { return kByteClasses[byte]; }

}  // namespace pnm

#endif
