// The callbacks that the module calls are C: no exception may leave one for the module's frames.
// A block that could not be had fails the call with FLT_ERR_NO_MEMORY, anything else with the
// callback's own failure.
#ifndef PNMHOST_CALLBACK_GUARD_H
#define PNMHOST_CALLBACK_GUARD_H

#include <cstdint>
#include <new>

#include "filter/filter.h"

namespace pnmhost {

template <typename Body>
int32_t guardedCallback(int32_t failure, const Body &body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    } catch (...) {
        return failure;
    }
}

}  // namespace pnmhost

#endif
