// Windows: while the file is held, a share mode without FILE_SHARE_DELETE keeps anyone from
// renaming another file over its path or deleting it, so the path reaches the very file.
#include <windows.h>

#include <string>

#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/support/utf16.h"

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

bool HeldInput::unchanged() const {
    Stamp now;
    return handle_ == -1 || (stampNow(now) && now == held_);
}

void HeldInput::hold(const std::string &path) {
    name_ = path;
    HANDLE file =
        CreateFileW(utf16From(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<intptr_t>(file);
    // Unstamped, a change could not be told from none: the file is not held.
    if (!stampNow(held_)) release();
}

}  // namespace pnmhost
