// The kernel's tables: each built on its first use in static storage, and never destroyed, since
// a host may still call the kernel from its own static destructors. Building one takes no memory,
// so that no first call fails for want of it.
#ifndef PNMFILTER_HOST_KERNEL_NEVER_DESTROYED_H
#define PNMFILTER_HOST_KERNEL_NEVER_DESTROYED_H

#include <new>

namespace kernel {

template <typename Table>
Table &neverDestroyed() noexcept {
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table *const table = new (storage) Table;
    return *table;
}

}  // namespace kernel

#endif
