// How a save that needs fewer bits than the bitmap has takes a colour to gray and gray to
// bilevel: the colour's luma, rounded, and white from half of white up.
#ifndef PNMHOST_GRAY_LEVELS_H
#define PNMHOST_GRAY_LEVELS_H

#include <cstdint>

namespace pnmhost {

// Gray levels from here up are white in a bilevel image: half of white, 255, rounded up.
inline constexpr int kWhiteFrom = 128;

constexpr uint8_t lumaOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

}  // namespace pnmhost

#endif
