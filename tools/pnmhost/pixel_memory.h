// Memory for a bitmap's pixels, from the system: one implementation per platform.
#ifndef PNMHOST_PIXEL_MEMORY_H
#define PNMHOST_PIXEL_MEMORY_H

#include <cstddef>

namespace pnmhost {

// At least bytes bytes, or null.
void *allocatePixels(std::size_t bytes);
void freePixels(void *block);

}  // namespace pnmhost

#endif
