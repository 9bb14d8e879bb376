// A file opened through the kernel that is closed when it goes out of scope, so that every path of
// an entry point closes what it opened.
#ifndef PNMFILTER_FILTER_KERNEL_FILE_H
#define PNMFILTER_FILTER_KERNEL_FILE_H

#include <cstdint>

#include "host/kernel.h"

namespace flt {

class KernelFile {
public:
    KernelFile(const char *name, int32_t flags, int32_t permission)
        : handle_(kernelOpenFile(name, flags, permission)) {}
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;
    ~KernelFile() {
        if (handle_ >= 0) kernelCloseFile(handle_);
    }

    // The kernel's handles are negative when the open failed.
    explicit operator bool() const { return handle_ >= 0; }
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};

}  // namespace flt

#endif
