// Windows: the new file is made with CREATE_NEW under a random name beside the destination and
// moved over it with MoveFileExW, which replaces the destination in one step. A console control
// event removes it. An existing destination is opened first, which follows a symbolic link to the
// file it names: that file is replaced, beside it, and the link stays, as on POSIX. A read-only
// destination is refused, as copy and a redirect refuse it, even to an administrator.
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

// The file that an existing destination names once its links are followed, and whether the
// caller may write it. False with the system's error.
bool reachWritable(const std::wstring &destination, std::wstring &reached, DWORD &error) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(destination.c_str(), FILE_READ_ATTRIBUTES, share, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = 0;
    bool known = GetFileInformationByHandle(file, &information) != 0;
    if (known) {
        length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
        if (length >= name.size()) {
            name.resize(length);
            length = GetFinalPathNameByHandleW(file, name.data(), length, 0);
        }
        known = length > 0 && length < name.size();
    }
    error = GetLastError();
    CloseHandle(file);
    if (!known) return false;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    name.resize(length);
    // What the file's security lets the caller do.
    HANDLE writable = CreateFileW(name.c_str(), FILE_WRITE_DATA, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (writable != INVALID_HANDLE_VALUE) CloseHandle(writable);
    reached = name;
    return true;
}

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
    std::filesystem::path path(wide(destination));
    std::error_code ignored;
    const bool isFolder = replaces && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (replaces && !isFolder && !std::filesystem::is_regular_file(path, ignored)) {
        direct_ = true;
        name_ = destination;
        return true;
    }
    if (replaces && !isFolder) {
        std::wstring reached;
        if (DWORD why; !reachWritable(path.wstring(), reached, why)) {
            error = windows::errorText(why);
            return false;
        }
        path = reached;
        destination_ = windows::utf8From(reached);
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

bool OutputFile::flushData(std::string &error) {
    HANDLE file =
        CreateFileW(wide(name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
    if (!flushed) error = windows::errorText(GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return flushed;
}

// The commit's MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
bool OutputFile::flushFolder(std::string &) { return true; }

// Left to the file system: the gain was measured on Linux only.
void OutputFile::reserve(int64_t) {}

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
