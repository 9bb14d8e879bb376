// The fewest bytes of pixel data that one complete row can take in the file, which tells a file
// that cannot hold a single row before anything is allocated for it.
#include <cstdint>

#include "pnm/codec.h"
#include "pnm/variants.h"

// Every plain sample needs a digit and the separator that ends it; a plain bilevel pixel is one
// character; a binary row is exactly its line.
int64_t pnmLeastRowBytes(const FltCodecState *state) {
    const pnm::Variant &variant = pnm::kVariants[state->pnmType];
    const bool plainSamples = variant.ascii && variant.samplesPerPixel > 0;
    return int64_t{state->fileLineSize} * (plainSamples ? 2 : 1);
}
