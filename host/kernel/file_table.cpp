/*
 * Maps handles to open files under two levels of locking: the table's lock guards the slot list,
 * and each file's own lock guards its descriptor and buffers. Lookups drop the table lock before
 * waiting for a file, so a slow transfer on one file does not hold up the others.
 */
#include "host/kernel/file_table.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "host/kernel/never_destroyed.h"

namespace kernel {

int32_t FileTable::add(int fd, bool writable) {
    const std::lock_guard guard(lock_);
    // Reusing the lowest free slot keeps the handles small, as descriptors are.
    auto slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot &s) { return !s.used; });
    if (slot == slots_.end()) {
        // The largest index plus one must still fit the handle's int32_t.
        if (slots_.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            return -1;
        }
        try {
            // The file sits behind a pointer, so growing the vector moves neither its mutex nor an
            // address a caller holds.
            slots_.push_back(Slot{std::make_unique<OpenFile>(), false});
        } catch (const std::bad_alloc &) {
            return -1;
        }
        slot = slots_.end() - 1;
    }
    // A call with an old handle to this slot may still hold the file's lock.
    const std::lock_guard fileGuard(slot->file->lock);
    slot->file->fd = fd;
    slot->file->writable = writable;
    slot->used = true;
    return static_cast<int32_t>(slot - slots_.begin()) + 1;
}

FileAccess FileTable::find(int32_t handle) {
    OpenFile *file = usedSlot(handle);
    if (!file) return {};
    FileAccess access(*file);
    if (access->fd < 0) return {};  // closed while this call waited for the lock
    return access;
}

ClosedFile FileTable::remove(int32_t handle) {
    FileAccess access = find(handle);
    if (!access) return {};
    // Emptying the writes keeps pending bytes and a failure from reaching the slot's next file.
    ClosedFile closed{std::exchange(access->fd, -1), std::exchange(access->writes, {})};
    access->buffer.release();
    // Unlocks the file before freeSlot() takes the table lock, as add() locks table first, then
    // file.
    access = {};
    freeSlot(handle);
    return closed;
}

OpenFile *FileTable::usedSlot(int32_t handle) const {
    const std::lock_guard guard(lock_);
    if (handle <= 0 || static_cast<std::size_t>(handle) > slots_.size()) return nullptr;
    const Slot &slot = slots_[static_cast<std::size_t>(handle) - 1];
    return slot.used ? slot.file.get() : nullptr;
}

void FileTable::freeSlot(int32_t handle) {
    const std::lock_guard guard(lock_);
    slots_[static_cast<std::size_t>(handle) - 1].used = false;
}

FileTable &fileTable() { return neverDestroyed<FileTable>(); }

}  // namespace kernel
