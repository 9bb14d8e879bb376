// Windows grants large pages only to accounts that hold a privilege for them; the heap it is.
#include "tools/pnmhost/pixel_memory.h"

#include <cstdlib>

namespace pnmhost {

void *allocatePixels(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void freePixels(void *block) { std::free(block); }

}  // namespace pnmhost
