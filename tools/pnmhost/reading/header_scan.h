// A PNM header read byte by byte as the module reads it, with the module's classes of bytes:
// separators, comments from "#" to the end of the line anywhere, even inside a number, and
// digits. It says where the header ends, so that a stream is read no further than the module
// needs.
#ifndef PNMHOST_HEADER_SCAN_H
#define PNMHOST_HEADER_SCAN_H

#include <cstdint>

namespace pnmhost {

class HeaderScan {
public:
    // The file's first two bytes; any but a PNM magic is refused at once.
    HeaderScan(uint8_t first, uint8_t second);

    // The next byte after the magic; ignored once the header has ended.
    void take(uint8_t byte);
    // No byte after the last one taken belongs to the header: it is complete or refused.
    bool ended() const { return complete_ || refused_; }
    // A byte or a number that the module refuses.
    bool refused() const { return refused_; }
    // The numbers read so far are as the module takes them: none refused, a row has pixels if
    // there are rows, and the sizes fit the host's words.
    bool fits() const;
    // Refused for a number past its limit rather than for a byte.
    bool tooLarge() const { return tooLarge_; }
    // The variant's digit, 1 to 6.
    int variant() const { return variant_; }
    // The count-th number (0 width, 1 height, 2 maxval), 0 where it was not begun.
    int64_t number(int count) const { return numbers_[count]; }
    // The numbers the variant's header holds: two for bilevel, else three.
    int numbers() const { return count_; }
    // The number being read or to be read next; numbers() once all are.
    int field() const { return field_; }
    // Within the digits of field(), or within a comment.
    bool inNumber() const { return inNumber_; }
    bool inComment() const { return inComment_; }
    // The largest value the module takes for the count-th number.
    static int64_t limitOf(int count);
    // Bits per pixel in memory: 1, 8 or 24.
    int32_t bitsPerPixel() const;
    // Samples per pixel in the file: 1 for gray, 3 for colour, 0 for bilevel.
    int samplesPerPixel() const;
    // The bytes of a row in the file for the binary variants, the pixel characters or samples of
    // a row for the ASCII ones: the module's line buffer.
    int64_t lineBytes() const;
    // The bytes of pixel data that the header of a binary variant asks for; 0 for the ASCII
    // variants, whose rows have no fixed size, and for numbers that do not fit.
    int64_t rasterBytes() const;

private:
    int variant_ = 0;
    int count_ = 0;  // numbers in the header: two for bilevel, else three
    int field_ = 0;  // the number being read, or count_ once all are
    bool inNumber_ = false, inComment_ = false;
    bool complete_ = false, refused_ = false, tooLarge_ = false;
    int64_t numbers_[3] = {0, 0, 0};
};

}  // namespace pnmhost

#endif
