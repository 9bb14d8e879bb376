// Windows: the spool is a file in the user's temporary folder, removed when the spool is done;
// standard input is always copied into it, since Windows cannot open a descriptor again by name.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/windows/text.h"
#include "tools/pnmhost/files/std_streams.h"

namespace pnmhost {
namespace {

constexpr DWORD kCopyBlock = DWORD{1} << 16;

std::string reason(const std::string &what) {
    return what + ": " + windows::errorText(GetLastError());
}

HANDLE fileOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool writeAll(HANDLE to, const uint8_t *bytes, DWORD count) {
    while (count > 0) {
        DWORD put = 0;
        if (!WriteFile(to, bytes, count, &put, nullptr) || put == 0) return false;
        bytes += put;
        count -= put;
    }
    return true;
}

// Spools from from as much as need asks; the last error tells why a side failed. A pipe whose
// writer has gone ends the input as the end of a file does.
SpoolEnd spoolFrom(HANDLE from, HANDLE spool, StreamNeed need) {
    const StreamEnds ends{
        .read = [from](uint8_t *buffer, size_t count) -> int64_t {
            DWORD got = 0;
            const auto asked = static_cast<DWORD>(std::min<size_t>(count, kCopyBlock));
            if (ReadFile(from, buffer, asked, &got, nullptr)) return got;
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        },
        .write =
            [spool](const uint8_t *bytes, size_t count) {
                return writeAll(spool, bytes, static_cast<DWORD>(count));
            },
    };
    return spoolStream(ends, need);
}

// The line for a spool that failed: which side, and the system's reason.
std::string spoolError(SpoolEnd end, const std::string &shown) {
    return reason((end == SpoolEnd::ReadFailed ? "cannot read " : "cannot spool ") + shown);
}

// Copies from the current position of from to its end; readFailed tells which side failed. A
// pipe whose writer has gone ends the input as the end of a file does.
bool copyAll(HANDLE from, HANDLE to, bool &readFailed) {
    std::vector<uint8_t> block(kCopyBlock);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, block.data(), kCopyBlock, &got, nullptr)) {
            readFailed = GetLastError() != ERROR_BROKEN_PIPE;
            return !readFailed;
        }
        if (got == 0) return true;
        if (!writeAll(to, block.data(), got)) return false;
    }
}

std::wstring temporaryFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    folder.resize(length > 0 && length < folder.size() ? length : 0);
    return folder.empty() ? L"." : folder;
}

}  // namespace

SpoolFile::~SpoolFile() {
    if (handle_ == -1) return;
    CloseHandle(fileOf(handle_));
    DeleteFileW(windows::utf16From(name_).c_str());
}

bool SpoolFile::create(std::string &error) {
    const std::wstring folder = temporaryFolder();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + L"pnmhost-" + std::to_wstring(random()) + L".tmp";
        // The module opens it again by name, to read and to write.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(file);
            name_ = windows::utf8From(name);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = reason("cannot make a temporary file in " + windows::utf8From(folder));
    return false;
}

bool SpoolFile::takeStandardInput(StreamNeed need, std::string &error) {
    if (!create(error)) return false;
    const SpoolEnd end = spoolFrom(GetStdHandle(STD_INPUT_HANDLE), fileOf(handle_), need);
    if (end != SpoolEnd::Done) error = spoolError(end, "standard input");
    return end == SpoolEnd::Done;
}

bool SpoolFile::takeStream(intptr_t stream, const std::string &shown, StreamNeed need,
                           std::string &error) {
    const bool made = create(error);
    const SpoolEnd end = made ? spoolFrom(fileOf(stream), fileOf(handle_), need) : SpoolEnd::Done;
    if (end != SpoolEnd::Done) error = spoolError(end, shown);
    CloseHandle(fileOf(stream));
    return made && end == SpoolEnd::Done;
}

intptr_t openStream(const std::string &path) {
    HANDLE file = CreateFileW(windows::utf16From(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // A disk file is opened by the module itself; a pipe or a device (CON, COM1) is a stream.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

bool SpoolFile::copyToStandardOutput(std::string &error) {
    std::fflush(stdout);
    bool readFailed = SetFilePointer(fileOf(handle_), 0, nullptr, FILE_BEGIN) != 0;
    if (readFailed || !copyAll(fileOf(handle_), GetStdHandle(STD_OUTPUT_HANDLE), readFailed)) {
        error =
            reason(readFailed ? "cannot read the temporary file" : "cannot write standard output");
        return false;
    }
    return true;
}

}  // namespace pnmhost
