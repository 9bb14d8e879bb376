// The header is read with the syntax the module accepts: separators (TAB, LF, CR, space, 255),
// comments from "#" to the end of the line anywhere, even inside a number, and digits.
#include "tools/pnmhost/header_maxval.h"

#include <limits>

#include "host/kernel.h"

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

bool isSeparator(uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ' || byte == 0xFF;
}

// The count-th number after the magic; nothing at a byte that may not stand in a header.
std::optional<int64_t> numberAt(HeaderBytes &bytes, int count) {
    int64_t number = 0;
    int seen = 0;  // numbers begun so far
    bool inNumber = false;
    bool inComment = false;
    uint8_t byte = 0;
    while (bytes.next(byte)) {
        if (inComment) {
            inComment = byte != '\n';
        } else if (byte == '#') {
            inComment = true;
        } else if (byte >= '0' && byte <= '9') {
            if (!inNumber) {
                ++seen;
                number = 0;
                inNumber = true;
            }
            // A number this large was refused by the module already; it is not a maxval.
            number = number * 10 + (byte - '0');
            if (number > std::numeric_limits<int32_t>::max()) return std::nullopt;
        } else if (isSeparator(byte)) {
            if (inNumber && seen == count) return number;
            inNumber = false;
        } else {
            return std::nullopt;
        }
    }
    return seen == count ? number : 0;
}

}  // namespace

std::optional<int32_t> readMaxval(const std::string &file) {
    HeaderBytes bytes(file);
    uint8_t magic[2] = {0, 0};
    if (!bytes.opened() || !bytes.next(magic[0]) || !bytes.next(magic[1])) return std::nullopt;
    if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return std::nullopt;
    if (magic[1] == '1' || magic[1] == '4') return 1;
    const std::optional<int64_t> maxval = numberAt(bytes, 3);
    if (!maxval) return std::nullopt;
    return static_cast<int32_t>(*maxval);
}

}  // namespace pnmhost
