// Windows: while the file is held, a share mode without FILE_SHARE_DELETE keeps anyone from
// renaming another file over its path or deleting it, so the path reaches the very file.
#include <windows.h>

#include <algorithm>
#include <string>

#include "host/windows/text.h"
#include "tools/pnmhost/files/held_input.h"

namespace pnmhost {
namespace {

HANDLE fileOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

HeldInput::~HeldInput() { release(); }

void HeldInput::release() {
    if (handle_ != -1) CloseHandle(fileOf(handle_));
    handle_ = -1;
}

bool HeldInput::stampNow(Stamp &stamp) const {
    FILE_BASIC_INFO times;
    LARGE_INTEGER size;
    if (!GetFileInformationByHandleEx(fileOf(handle_), FileBasicInfo, &times, sizeof times) ||
        !GetFileSizeEx(fileOf(handle_), &size)) {
        return false;
    }
    stamp = {size.QuadPart, times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
    return true;
}

// An offset in the request reads from there, whatever the handle's own position.
int64_t HeldInput::readAt(int64_t offset, uint8_t *buffer, size_t count) const {
    if (handle_ == -1 || offset < 0) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const auto asked = static_cast<DWORD>(std::min<size_t>(count, DWORD{1} << 30));
    DWORD got = 0;
    if (ReadFile(fileOf(handle_), buffer, asked, &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool HeldInput::unchanged() const {
    Stamp now;
    return handle_ == -1 || (stampNow(now) && now == held_);
}

void HeldInput::hold(const std::string &path) {
    name_ = path;
    HANDLE file = CreateFileW(windows::utf16From(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<intptr_t>(file);
    // Unstamped, a change could not be told from none: the file is not held.
    if (!stampNow(held_)) release();
}

}  // namespace pnmhost
