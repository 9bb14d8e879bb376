// The open files of the kernel behind their 32-bit handles.
#ifndef PNMFILTER_HOST_KERNEL_FILE_TABLE_H
#define PNMFILTER_HOST_KERNEL_FILE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/kernel/read_buffer.h"
#include "host/kernel/write_buffer.h"

namespace kernel {

// What the kernel has taken to write to one file.
struct Writes {
    WriteBuffer pending;
    bool any = false;  // a write was taken since the open
    // Once bytes are lost no later write is taken, so that none lands after a gap.
    bool failed = false;
    int reason = 0;  // the system's error number for the loss
};

struct OpenFile {
    // Serialises the calls on one handle; calls on different handles do not wait for each other.
    std::mutex lock;
    int fd = -1;            // -1 once closed
    bool writable = false;  // opened for writing as well as reading
    ReadBuffer buffer;
    Writes writes;
};

// What a close takes over from the table once the handle names nothing.
struct ClosedFile {
    int fd = -1;  // -1 for a handle that named no open file
    Writes writes;
};

// One open file, held locked for the length of a call.
class FileAccess {
public:
    FileAccess() = default;
    explicit FileAccess(OpenFile &file) : file_(&file), guard_(file.lock) {}

    explicit operator bool() const { return file_ != nullptr; }
    OpenFile &operator*() const { return *file_; }
    OpenFile *operator->() const { return file_; }

private:
    OpenFile *file_ = nullptr;
    std::unique_lock<std::mutex> guard_;
};

// A handle is the slot index plus one, so it is never 0. A slot outlives its file and is reused
// for a later one: a call that races a close finds a closed file, never freed memory.
class FileTable {
public:
    // The new handle, or -1 when the table cannot grow.
    int32_t add(int fd, bool writable);
    // Empty for a handle that names no open file.
    FileAccess find(int32_t handle);
    // The descriptor and the writes not yet written out, now the caller's to finish.
    ClosedFile remove(int32_t handle);

private:
    struct Slot {
        std::unique_ptr<OpenFile> file;
        bool used = false;
    };

    // Null for a handle out of range or a free slot.
    OpenFile *usedSlot(int32_t handle) const;
    void freeSlot(int32_t handle);

    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};

FileTable &fileTable();

}  // namespace kernel

#endif
