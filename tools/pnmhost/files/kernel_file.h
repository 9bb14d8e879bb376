// A file opened for reading through the imaging kernel, closed with this object.
#ifndef PNMHOST_KERNEL_FILE_H
#define PNMHOST_KERNEL_FILE_H

#include <cstdint>
#include <string>

#include "host/kernel.h"

namespace pnmhost {

class KernelFile {
public:
    explicit KernelFile(const std::string &file)
        : handle_(kernelOpenFile(file.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE)) {}
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;
    ~KernelFile() {
        if (handle_ >= 0) kernelCloseFile(handle_);
    }

    // Negative when the file did not open.
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};

}  // namespace pnmhost

#endif
