#include "tools/pixbuf_loader/described_file.h"

#include <array>

#include "host/kernel.h"
#include "tools/pixbuf_loader/status_error.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pixbuf_loader {
namespace {

class KernelFile {
public:
    explicit KernelFile(const std::string &path)
        : handle_(kernelOpenFile(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE)) {}
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;
    ~KernelFile() {
        if (handle_ >= 0) kernelCloseFile(handle_);
    }

    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};

// The header's maxval as the module reads it, from the start of a file that fltInfo took.
int64_t readMaxval(int32_t file) {
    std::array<uint8_t, 4096> block{};
    if (kernelSeekFile(file, 0, KERNEL_SEEK_START) != 0) return 0;
    int32_t count = kernelReadFile(file, block.data(), static_cast<int32_t>(block.size()));
    if (count < 2) return 0;
    pnmhost::HeaderScan scan(block[0], block[1]);
    if (scan.numbers() == 2) return 1;
    int32_t next = 2;
    while (!scan.ended()) {
        if (next == count) {
            count = kernelReadFile(file, block.data(), static_cast<int32_t>(block.size()));
            if (count <= 0) break;
            next = 0;
        }
        scan.take(block[static_cast<size_t>(next++)]);
    }
    return scan.refused() ? 0 : scan.number(2);
}

}  // namespace

int32_t describeFile(const FilterModule &module, const std::string &path,
                     DescribedFile &described) {
    kernelClearLastError();
    KernelFile file(path);
    if (file.handle() < 0) return FLT_ERR_FILE_OPEN;
    FltInfoRequest request{};
    request.fileHandle = file.handle();
    request.fileInfo = &described.info;
    request.pageNumber = 1;
    const int32_t status = module.info(&request);
    if (status != FLT_SUCCESS) return status;
    described.maxval = readMaxval(file.handle());
    return FLT_SUCCESS;
}

bool describeOrFail(const FilterModule &module, const std::string &path, DescribedFile &described,
                    GError **error) {
    const int32_t status = describeFile(module, path, described);
    if (status == FLT_SUCCESS) return true;
    setStatusError(error, status, Step::kDescribe);
    return false;
}

}  // namespace pixbuf_loader
