// Windows: the new file is made with CREATE_NEW under a random name beside the destination and
// moved over it with MoveFileExW, which replaces the destination in one step. A console control
// event removes it.
#include <windows.h>

#include <filesystem>
#include <string>

#include "host/windows/text.h"
#include "tools/pnmhost/files/interrupt_cleanup.h"
#include "tools/pnmhost/files/output_file.h"
#include "tools/pnmhost/files/temporary_name.h"

namespace pnmhost {
namespace {

std::wstring wide(const std::string &name) { return windows::utf16From(name); }

}  // namespace

OutputFile::~OutputFile() {
    if (!pending_) return;
    const InterruptsHeld held;
    DeleteFileW(wide(name_).c_str());
    keepOnInterrupt();
}

bool OutputFile::create(const std::string &destination, std::string &error) {
    destination_ = destination;
    const DWORD attributes = GetFileAttributesW(wide(destination).c_str());
    const bool replaces = attributes != INVALID_FILE_ATTRIBUTES;
    // A device has no folder to write beside it in.
    const std::filesystem::path path(wide(destination));
    std::error_code ignored;
    if (replaces && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        !std::filesystem::is_regular_file(path, ignored)) {
        direct_ = true;
        name_ = destination;
        return true;
    }
    // In the same folder, so that the move that commits it cannot cross volumes.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = folder / temporaryLeaf(path.filename().wstring());
        const InterruptsHeld held;
        HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            name_ = windows::utf8From(candidate.wstring());
            pending_ = true;
            removeOnInterrupt(name_);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = windows::errorText(GetLastError());
    return false;
}

bool OutputFile::commit(std::string &error) {
    const InterruptsHeld held;
    if (!MoveFileExW(wide(name_).c_str(), wide(destination_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = windows::errorText(GetLastError());
        return false;
    }
    pending_ = false;
    keepOnInterrupt();
    return true;
}

bool seekable(const std::string &name) {
    // Asking for no access opens even a device or a pipe without touching what flows in it.
    HANDLE file =
        CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE;
}

}  // namespace pnmhost
