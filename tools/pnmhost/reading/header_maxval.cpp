#include "tools/pnmhost/reading/header_maxval.h"

#include "host/kernel.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pnmhost {
namespace {

class HeaderBytes {
public:
    explicit HeaderBytes(const std::string &file)
        : handle_(kernelOpenFile(file.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE)) {}
    HeaderBytes(const HeaderBytes &) = delete;
    HeaderBytes &operator=(const HeaderBytes &) = delete;
    ~HeaderBytes() {
        if (handle_ >= 0) kernelCloseFile(handle_);
    }

    bool opened() const { return handle_ >= 0; }
    // False at the end of the file or on a failed read.
    bool next(uint8_t &byte) { return kernelReadFile(handle_, &byte, 1) == 1; }

private:
    int32_t handle_;
};

}  // namespace

std::optional<int32_t> readMaxval(const std::string &file) {
    HeaderBytes bytes(file);
    uint8_t magic[2] = {0, 0};
    if (!bytes.opened() || !bytes.next(magic[0]) || !bytes.next(magic[1])) return std::nullopt;
    HeaderScan scan(magic[0], magic[1]);
    if (scan.variant() == 1 || scan.variant() == 4) return 1;
    uint8_t byte = 0;
    while (!scan.ended() && bytes.next(byte)) scan.take(byte);
    if (scan.refused()) return std::nullopt;
    return static_cast<int32_t>(scan.number(2));
}

}  // namespace pnmhost
