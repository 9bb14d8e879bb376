// The stand-in kernel through its C interface, checked against the files themselves.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/kernel.h"
#include "host/kernel/os_file.h"
#include "host/kernel/read_buffer.h"
#include "host/kernel/write_buffer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Open flags of 0 ask for no writing, creating or truncating: the ReadOnly and
// MissingReadOnlyFails cases below pin that down.
constexpr int32_t kReadOnly = 0;
constexpr int32_t kReadWrite = KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_BINARY;
// Create plus truncate does not demand that the file be missing: an existing one is emptied and
// reused, as CreateTruncateReplaces checks. Tests that read back what they wrote rely on the
// read-write bit in it.
constexpr int32_t kCreateNew =
    KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_BINARY;
constexpr int32_t kWritable = KERNEL_PERMISSION_WRITABLE;
// The seek origins 1 and 2 carry the usual lseek meaning, the caller's position and the end of the
// file. PositionModel::seekTarget computes its expectations from the same two values.
constexpr int32_t kSeekCurrent = 1;
constexpr int32_t kSeekEnd = 2;
// Signed copies of the buffer sizes, because kernel calls take int32_t counts and offsets. An
// expression such as -kBufferSize / 2 in the seek steps would wrap to a huge number if it were
// done in an unsigned size.
constexpr int32_t kBufferSize = static_cast<int32_t>(kernel::kReadBufferSize);
constexpr auto kHeldBytes = static_cast<int32_t>(kernel::kWriteBufferSize);
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Bytes that differ from their neighbours, and from the bytes one buffer further on.
std::string patternBytes(std::size_t size) {
    // i * 7 alone repeats after 256 bytes, so each higher byte of the index adds its own shift.
    // Bytes 0 and 1 are 0 and 7; byte 256 is 1792 + 13, which masks to 13; byte 65536 masks to 29.
    // Data read from the wrong buffer-sized block therefore shows up as a mismatch.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + (i >> 8) * 13 + (i >> 16) * 29) & 0xFF);
    }
    return bytes;
}

// Binary mode keeps Windows from turning LF into CR LF, which would shift the offsets the tests
// compute. The throw ends a test whose setup failed, so that the kernel is not blamed for a file
// that was not there.
void writeWholeFile(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Reads through a stream of its own, so it sees what has reached the file and not what the kernel
// still holds in its write buffer; several tests rest on that difference. A file that cannot be
// opened reads as "", the same as an empty one, so existence has to be asked separately.
std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifndef _WIN32
// Sets the process's umask for one scope. The umask belongs to the whole process, so without the
// restore in the destructor the tests that run later would create their files under this one's
// mask.
class ScopedUmask {
public:
    // umask() installs the new mask and returns the old one in the same call, which is the only
    // way it offers to learn the old value.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    // A copy would restore the mask a second time, possibly after another scope had set its own.
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t previous_;
};
#endif

// A kernel handle that is closed when the test is done with it.
class KernelFile {
public:
    // The open is not checked here: a negative handle is kept as it came, so that a test can
    // assert on a failed open through handle().
    KernelFile(const std::string &path, int32_t flags, int32_t permission = kWritable)
        : handle_(kernelOpenFile(path.c_str(), flags, permission)) {}
    // Skips handles that are not positive: a failed open left a negative one, and close() leaves
    // 0. The result of this close is dropped, so a test that cares whether the last bytes landed
    // calls close() itself.
    ~KernelFile() {
        if (handle_ > 0) kernelCloseFile(handle_);
    }
    // The handle has one owner. A copy would close it twice, and the second close could hit a
    // handle that is already stale.
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;

    int32_t handle() const { return handle_; }

    // The bytes read; a failed read is a test failure and reads as nothing.
    std::string read(int32_t count) {
        // The string is sized for the full request and then cut to what came, so a short read
        // gives a shorter string and the end of the file gives "". ADD_FAILURE is used because the
        // fatal ASSERT macros need a function that returns void.
        std::string bytes(static_cast<std::size_t>(count), '\0');
        const int32_t got = kernelReadFile(handle_, bytes.data(), count);
        if (got < 0) {
            ADD_FAILURE() << "kernelReadFile returned " << got;
            return {};
        }
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }

    // Hands back the kernel's own result, so callers can tell a full write from a short one, from
    // 0 and from a negative error.
    int32_t write(const std::string &bytes) {
        return kernelWriteFile(handle_, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    int32_t seek(int32_t offset, int32_t origin = KERNEL_SEEK_START) {
        return kernelSeekFile(handle_, offset, origin);
    }

    // The handle is set to 0 before the call goes out, so the destructor does not close it again,
    // whatever the close returned. A second close() passes 0, which the kernel refuses.
    int32_t close() { return kernelCloseFile(std::exchange(handle_, 0)); }

private:
    int32_t handle_;
};

// GoogleTest builds a new fixture for each test and each parameter, so each run has a TempDir
// object of its own and can use fixed file names such as "file" or "saved".
class KernelFiles : public ::testing::Test {
protected:
    // A file of patternBytes(size), named after the size.
    std::string patternFile(std::size_t size) {
        // The size is the whole distinction in the name: asking twice for the same size within one
        // test rewrites the same file and returns the same path.
        const std::string path = dir.file("pattern" + std::to_string(size));
        writeWholeFile(path, patternBytes(size));
        return path;
    }

    const TempDir dir{"kernel_test"};
};

// One combination of open flags and what must come of it. When opens is false, writable and
// afterWritingNew are not looked at.
struct OpenCase {
    const char *name;
    int32_t flags;
    bool fileExists;  // holds "old data" before the open
    bool opens;
    bool writable;
    // For a handle that is not writable this is the file's content before the refused write, which
    // must still be there afterwards.
    const char *afterWritingNew;  // the file once "NEW" was written at its start, if it opened
};

// KernelFiles already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base. The other parameterized
// fixtures built on KernelFiles do the same.
class OpenFlags : public KernelFiles, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFlags, MapToTheFileAsAsked) {
    const OpenCase &test = GetParam();
    const std::string path = dir.file("file");
    if (test.fileExists) writeWholeFile(path, "old data");

    KernelFile file(path, test.flags);
    if (!test.opens) {
        EXPECT_LT(file.handle(), 0);
        // A failed open must leave the directory as it was: no empty file where there was none,
        // and no loss of one that existed.
        EXPECT_EQ(fs::exists(path), test.fileExists);
        return;
    }
    ASSERT_GT(file.handle(), 0);
    const int32_t written = file.write("NEW");
    if (test.writable) {
        EXPECT_EQ(written, 3);
    } else {
        EXPECT_LT(written, 0);
    }
    // The close has to come before the file is compared: a write of 3 bytes may still sit in the
    // kernel's buffer, and the separate stream would not see it.
    EXPECT_EQ(file.close(), 1);
    EXPECT_EQ(readWholeFile(path), test.afterWritingNew);
}

// Added to kReadWrite in the OtherBitsIgnored case, which expects the same outcome as
// ReadWriteKeepsContents. None of these bits may make the open fail, empty the file or take away
// writing.
constexpr int32_t kIgnoredBits = 0x0001 | 0x0008 | 0x0400 | 0x4000;

// The tail of "old data" tells overwriting from truncating: writing the 3 bytes "NEW" at the start
// of the 8 old ones leaves "NEW data", while a file emptied first holds just "NEW". Cases with a
// missing file show whether the flags create one.
const OpenCase kOpenCases[] = {
    {.name = "ReadOnly",
     .flags = kReadOnly,
     .fileExists = true,
     .opens = true,
     .writable = false,
     .afterWritingNew = "old data"},
    {.name = "BinaryAloneIsReadOnly",
     .flags = KERNEL_OPEN_BINARY,
     .fileExists = true,
     .opens = true,
     .writable = false,
     .afterWritingNew = "old data"},
    {.name = "ReadWriteKeepsContents",
     .flags = kReadWrite,
     .fileExists = true,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW data"},
    {.name = "TruncateEmptiesFirst",
     .flags = kReadWrite | KERNEL_OPEN_TRUNCATE,
     .fileExists = true,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW"},
    {.name = "CreateTruncateReplaces",
     .flags = kCreateNew,
     .fileExists = true,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW"},
    {.name = "CreateTruncateMakesMissing",
     .flags = kCreateNew,
     .fileExists = false,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW"},
    {.name = "CreateKeepsExisting",
     .flags = kReadWrite | KERNEL_OPEN_CREATE,
     .fileExists = true,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW data"},
    {.name = "ReadOnlyCreateMakesEmpty",
     .flags = KERNEL_OPEN_CREATE,
     .fileExists = false,
     .opens = true,
     .writable = false,
     .afterWritingNew = ""},
    {.name = "MissingReadOnlyFails",
     .flags = kReadOnly,
     .fileExists = false,
     .opens = false,
     .writable = false,
     .afterWritingNew = ""},
    {.name = "MissingReadWriteFails",
     .flags = kReadWrite,
     .fileExists = false,
     .opens = false,
     .writable = false,
     .afterWritingNew = ""},
    {.name = "OtherBitsIgnored",
     .flags = kReadWrite | kIgnoredBits,
     .fileExists = true,
     .opens = true,
     .writable = true,
     .afterWritingNew = "NEW data"},
};

INSTANTIATE_TEST_SUITE_P(Kernel, OpenFlags, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase> &param) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores and wants no duplicates. A new case
                             // needs a name that keeps to this.
                             return std::string(param.param.name);
                         });

#ifdef _WIN32
using mode_t = int;
#endif

// The mode a new file must get from a permission argument under a given umask. The int alias for
// mode_t above lets the table compile on Windows, where the test itself is skipped.
struct ModeCase {
    mode_t umask;
    int32_t permission;
    mode_t mode;
};

class CreationMode : public KernelFiles, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CreationMode, FollowsPermissionLessUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no umask and one permission bit: see ReadOnlyPermission";
#else
    const ModeCase &test = GetParam();
    // The mask must be in place before the open, since the system applies it when the file is
    // created; it stays until the test's end.
    const ScopedUmask mask(test.umask);
    const std::string path = dir.file("created");
    KernelFile file(path, kCreateNew, test.permission);
    ASSERT_GT(file.handle(), 0);

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_mode also carries the file type, so 07777 keeps the permission bits together with setuid,
    // setgid and sticky. A stray one of those three would fail the comparison too.
    EXPECT_EQ(status.st_mode & 07777, test.mode)
        << std::oct << "umask " << test.umask << ", permission " << test.permission;
#endif
}

// The writable permission asks for 0666, read bits included, and anything without it asks for
// 0444; the umask then takes bits away. 0666 less 022 is 0644, 0666 less 077 is 0600, and 0444
// less 022 stays 0444 because no write bit was there to lose. A permission of 0 counts as
// read-only.
const ModeCase kModeCases[] = {
    {.umask = 022, .permission = KERNEL_PERMISSION_WRITABLE, .mode = 0644},
    {.umask = 0, .permission = KERNEL_PERMISSION_WRITABLE, .mode = 0666},
    {.umask = 077, .permission = KERNEL_PERMISSION_WRITABLE, .mode = 0600},
    {.umask = 0,
     .permission = KERNEL_PERMISSION_WRITABLE | KERNEL_PERMISSION_READABLE,
     .mode = 0666},
    {.umask = 0, .permission = KERNEL_PERMISSION_READABLE, .mode = 0444},
    {.umask = 022, .permission = KERNEL_PERMISSION_READABLE, .mode = 0444},
    {.umask = 0, .permission = 0, .mode = 0444},
};

INSTANTIATE_TEST_SUITE_P(Kernel, CreationMode, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase> &param) {
                             std::ostringstream name;
                             // Both numbers go into the name because neither is unique alone:
                             // umask 0 appears with four permissions. The umask prints in octal
                             // without its leading zero, so 022 gives "Umask22".
                             name << "Umask" << std::oct << param.param.umask << "Permission"
                                  << std::hex << param.param.permission;
                             return name.str();
                         });

TEST_F(KernelFiles, PermissionLeavesAnExistingFileAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no mode bits to compare";
#else
    const std::string path = dir.file("existing");
    writeWholeFile(path, "x");
    // An explicit chmod makes the starting mode independent of the umask. 0600 also differs from
    // the 0444 that the read-only permission below would give a new file, so an open that applied
    // the permission to an existing file would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

    KernelFile file(path, kCreateNew, KERNEL_PERMISSION_READABLE);
    ASSERT_GT(file.handle(), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
}

TEST_F(KernelFiles, HandlesArePositiveAndDistinct) {
    std::vector<std::unique_ptr<KernelFile>> files;
    std::set<int32_t> handles;
    for (int i = 0; i < 8; ++i) {
        // KernelFile can be neither copied nor moved, so the vector holds pointers. The eight
        // files stay open together, which is what makes distinct handles a requirement: a handle
        // could otherwise be reused after a close.
        files.push_back(std::make_unique<KernelFile>(dir.file(std::to_string(i)), kCreateNew));
        EXPECT_GT(files.back()->handle(), 0);
        handles.insert(files.back()->handle());
    }
    // The set drops duplicates, so two files sharing one handle would leave it smaller than the
    // vector.
    EXPECT_EQ(handles.size(), files.size());

    // Each handle reaches its own file.
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i]->write(std::to_string(i)), 1);
    }
    // Destroying the wrappers closes the files and so pushes out the single byte each was given;
    // the reads below would not be sure to find it before that.
    files.clear();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(readWholeFile(dir.file(std::to_string(i))), std::to_string(i));
    }
}

#ifndef _WIN32
// The descriptor behind a handle, found through /proc.
std::optional<int> descriptorOf(const std::string &path) {
    // Each entry in /proc/self/fd is a symbolic link to the file behind that descriptor. The path
    // must therefore be spelled the way the system reports it, absolute and with links resolved. A
    // link that cannot be read yields an empty path, which does not match, and the walk goes on.
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == fs::path(path)) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return std::nullopt;
}
#endif

TEST_F(KernelFiles, DescriptorsAreClosedOnExec) {
#ifdef _WIN32
    GTEST_SKIP() << "no /proc/self/fd on Windows";
#else
    for (const int32_t flags : {kReadOnly, kReadWrite, kCreateNew}) {
        SCOPED_TRACE(flags);
        const std::string path = dir.file("exec");
        writeWholeFile(path, "x");
        // The file closes at the end of each round, so at most one kernel descriptor leads to this
        // path when the next round searches for it.
        KernelFile file(path, flags);
        ASSERT_GT(file.handle(), 0);
        const std::optional<int> fd = descriptorOf(path);
        ASSERT_TRUE(fd.has_value());
        // F_GETFD reads the flags of the descriptor, as opposed to F_GETFL's flags of the open
        // file. Without FD_CLOEXEC a program started by the host would inherit the open file.
        EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
    }
#endif
}

// A host removes its half-written file by name when interrupted, while the kernel still holds it.
TEST_F(KernelFiles, AnOpenFileCanBeRemovedByName) {
    const std::string path = dir.file("removed");
    KernelFile file(path, kCreateNew);
    ASSERT_GT(file.handle(), 0);
    EXPECT_EQ(file.write("before"), 6);
    std::error_code error;
    // On POSIX systems this drops the name and leaves the open file usable. On Windows it works
    // only if the kernel opened the file with sharing for deletion.
    EXPECT_TRUE(fs::remove(path, error)) << error.message();
    EXPECT_EQ(file.write("after"), 5);
    EXPECT_EQ(file.close(), 1);
    // Checked after the close, so that bytes held until then cannot bring the file back under its
    // old name.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(KernelFiles, NullPathFails) {
    EXPECT_LT(kernelOpenFile(nullptr, kReadOnly, 0), 0);
    EXPECT_LT(kernelOpenFile(nullptr, kCreateNew, kWritable), 0);
}

TEST_F(KernelFiles, EveryCallRejectsAHandleThatNamesNoFile) {
    KernelFile closed(dir.file("closed"), kCreateNew);
    // The number is saved while the file is open, because close() resets the wrapper's handle to
    // 0. It gives the loop a handle that was once real, besides ones that were not handed out
    // here.
    const int32_t stale = closed.handle();
    ASSERT_GT(stale, 0);
    ASSERT_EQ(closed.close(), 1);

    for (const int32_t handle : {0, -1, std::numeric_limits<int32_t>::min(), 1 << 30, stale}) {
        SCOPED_TRACE(handle);
        char byte = 'x';
        EXPECT_LT(kernelReadFile(handle, &byte, 1), 0);
        // A read of no bytes must fail as well: the handle has to be checked before a count of 0
        // is answered with 0, as it is for a good handle.
        EXPECT_LT(kernelReadFile(handle, &byte, 0), 0);
        EXPECT_LT(kernelWriteFile(handle, &byte, 1), 0);
        EXPECT_LT(kernelSeekFile(handle, 0, KERNEL_SEEK_START), 0);
        EXPECT_LT(kernelCloseFile(handle), 0);
    }
}

TEST_F(KernelFiles, SmallReadsComeFromTheBuffer) {
    const std::string path = patternFile(1000);
    const std::string expected = patternBytes(1000);
    KernelFile file(path, kReadOnly);
    ASSERT_GT(file.handle(), 0);
    // Asking for one byte makes the kernel read ahead, and the file is small enough to be taken in
    // whole. The 999 single-byte reads after the truncation can then be answered from memory
    // alone.
    ASSERT_EQ(file.read(1), expected.substr(0, 1));

    // The file is gone behind the kernel's back; what was buffered still comes.
    fs::resize_file(path, 0);
    std::string rest;
    for (int i = 1; i < 1000; ++i) rest += file.read(1);
    // Comparing inside EXPECT_TRUE reports a mismatch without printing hundreds of raw bytes into
    // the log, which EXPECT_EQ would do. The larger comparisons further down do the same.
    EXPECT_TRUE(rest == expected.substr(1));
    // With the buffer drained, the next read asks the file, which is empty now.
    EXPECT_EQ(file.read(1), "");
}

TEST_F(KernelFiles, SeekInsideTheBufferStaysInIt) {
    const std::string path = patternFile(1000);
    const std::string expected = patternBytes(1000);
    KernelFile file(path, kReadOnly);
    ASSERT_GT(file.handle(), 0);
    ASSERT_EQ(file.read(1), expected.substr(0, 1));
    // Emptying the file makes any return to it visible: a seek that dropped the buffer would be
    // followed by a read of nothing instead of the expected bytes.
    fs::resize_file(path, 0);

    EXPECT_EQ(file.seek(500), 500);
    EXPECT_EQ(file.read(10), expected.substr(500, 10));
    EXPECT_EQ(file.seek(0), 0);
    EXPECT_EQ(file.read(2), expected.substr(0, 2));
    // The read of 2 bytes left the caller at 2, so one step back is 1. Counting from the
    // descriptor, which stands behind the buffered bytes, would give another result.
    EXPECT_EQ(file.seek(-1, kSeekCurrent), 1);
    EXPECT_EQ(file.read(1), expected.substr(1, 1));
    // Past the buffered bytes the file speaks again, and it is empty now.
    EXPECT_EQ(file.seek(1001), 1001);
    EXPECT_EQ(file.read(1), "");
}

TEST_F(KernelFiles, LargeReadGoesStraightToTheCaller) {
    const std::size_t size = 3 * kernel::kReadBufferSize;
    const std::string path = patternFile(size);
    const std::string expected = patternBytes(size);
    // One and a half buffers: too much for the read-ahead to hold, yet well inside the file of
    // three, so there are bytes behind the read to change and ask for.
    const int32_t large = kBufferSize + kBufferSize / 2;
    KernelFile file(path, kReadOnly);
    ASSERT_GT(file.handle(), 0);
    EXPECT_TRUE(file.read(large) == expected.substr(0, large));

    // Had the read gone through the buffer, these bytes would be buffered already, and stale.
    const std::string changed(16, 'Z');
    // Opening for input and output without truncation changes 16 bytes in place. The stream is
    // closed before the kernel reads again, since its own buffer could otherwise still hold the
    // change.
    std::fstream writer(path, std::ios::in | std::ios::out | std::ios::binary);
    writer.seekp(large);
    writer.write(changed.data(), static_cast<std::streamsize>(changed.size()));
    writer.close();
    ASSERT_TRUE(writer);
    EXPECT_EQ(file.read(16), changed);
}

// A read of a row, with nothing ahead, lands in the caller's memory and takes the bytes after it
// into the read-ahead in the same system call: the row's own bytes are then not in the
// read-ahead, the next ones are.
TEST_F(KernelFiles, ARowReadFillsTheReadAheadBehindIt) {
    const std::size_t size = 3 * kernel::kReadBufferSize;
    const std::string path = patternFile(size);
    const std::string expected = patternBytes(size);
    const int32_t row = 5000;
    KernelFile file(path, kReadOnly);
    ASSERT_GT(file.handle(), 0);
    EXPECT_TRUE(file.read(row) == expected.substr(0, row));

    const std::string changed(16, 'Z');
    std::fstream writer(path, std::ios::in | std::ios::out | std::ios::binary);
    // Two places change after the row was read: its own start at 0 and the first byte behind it at
    // 5000. Old bytes at 5000 show that they were read ahead with the row; new bytes at 0 show
    // that the row itself was not kept.
    for (const int32_t at : {0, row}) {
        writer.seekp(at);
        writer.write(changed.data(), static_cast<std::streamsize>(changed.size()));
    }
    writer.close();
    ASSERT_TRUE(writer);
    EXPECT_EQ(file.read(16), expected.substr(row, 16)) << "read ahead with the row";
    ASSERT_EQ(file.seek(0), 0);
#ifdef _WIN32
    // Windows reads into one place: the row came through the read-ahead, and is still in it.
    EXPECT_EQ(file.read(16), expected.substr(0, 16));
#else
    EXPECT_EQ(file.read(16), changed);
#endif
}

TEST_F(KernelFiles, MixedReadSizesReturnTheFileInOrder) {
    const std::size_t size = 5 * kernel::kReadBufferSize + 5;
    const std::string expected = patternBytes(size);
    KernelFile file(patternFile(size), kReadOnly);
    ASSERT_GT(file.handle(), 0);

    // The first four counts add up to exactly one buffer, and later ones straddle it, equal it or
    // exceed it. Together they ask for 5 * kBufferSize + 13203 bytes of a file that has 5 *
    // kBufferSize + 5, so the end of the list runs out of file and must come back short or empty.
    const int32_t counts[] = {1,
                              2,
                              1,
                              kBufferSize - 4,
                              4096,
                              5000,
                              1,
                              kBufferSize,
                              3,
                              2 * kBufferSize + 1,
                              7,
                              4095,
                              kBufferSize - 1,
                              1};
    std::size_t position = 0;
    for (const int32_t count : counts) {
        SCOPED_TRACE(::testing::Message() << "read of " << count << " at " << position);
        // substr throws if it starts beyond the end, hence the min; it cuts the count by itself,
        // so a short read at the end of the file has the right expectation without a special case.
        const std::string want = expected.substr(std::min(position, size), count);
        const std::string got = file.read(count);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        position += got.size();
    }
    // Position counts the bytes received, so reaching the size exactly means that nothing was
    // skipped or given twice.
    EXPECT_EQ(position, size);
}

TEST_F(KernelFiles, ReadRejectsBadArgumentsAndReportsErrors) {
    KernelFile file(patternFile(10), kReadOnly);
    ASSERT_GT(file.handle(), 0);
    char bytes[4] = {};
    EXPECT_LT(kernelReadFile(file.handle(), bytes, -1), 0);
    EXPECT_LT(kernelReadFile(file.handle(), nullptr, 1), 0);
    // With a count of 0 nothing is stored, so the null pointer is accepted. The read after it
    // still starts at byte 0, which shows that the refused calls did not move the position.
    EXPECT_EQ(kernelReadFile(file.handle(), nullptr, 0), 0);
    EXPECT_EQ(file.read(4), patternBytes(4));

    KernelFile directory(dir.path().string(), kReadOnly);
#ifdef _WIN32
    // Windows refuses to open a directory as a file.
    EXPECT_LT(directory.handle(), 0);
#else
    // Linux opens a directory for reading, then fails the read itself.
    ASSERT_GT(directory.handle(), 0);
    EXPECT_LT(kernelReadFile(directory.handle(), bytes, 1), 0);
    // The failed read is tried with one byte and with a whole buffer, because small and large
    // reads take different ways through the kernel and each has to report the error.
    std::vector<char> large(kernel::kReadBufferSize);
    EXPECT_LT(kernelReadFile(directory.handle(), large.data(), kBufferSize), 0);
#endif
}

enum class Op {
    Read,
    Seek
};

// One call in the seek test's script. The origin has no meaning for a read.
struct Step {
    Op op;
    int32_t value;  // the count of a read, the offset of a seek
    int32_t origin = KERNEL_SEEK_START;
};

// Where each step should leave the caller: plain file semantics, with positions in 32 bits.
class PositionModel {
public:
    explicit PositionModel(int64_t size) : size_(size) {}

    // Gives the position a seek must return, or nothing if the kernel has to refuse it: an unknown
    // origin, a target before the start, or one that does not fit an int32_t. It does not move the
    // model; the test does that once the kernel has answered.
    std::optional<int64_t> seekTarget(const Step &step) const {
        int64_t base;
        switch (step.origin) {
        case KERNEL_SEEK_START: base = 0; break;
        case kSeekCurrent: base = position_; break;
        case kSeekEnd: base = size_; break;
        default: return std::nullopt;
        }
        // The sum is done in 64 bits so that it cannot wrap. From kMaxInt a step of 1 gives
        // 2147483648, which is over the limit and refused, where 32-bit arithmetic would have
        // overflowed.
        const int64_t target = base + step.value;
        if (target < 0 || target > kMaxInt) return std::nullopt;
        return target;
    }

    int64_t position() const { return position_; }
    void moveTo(int64_t position) { position_ = position; }

private:
    int64_t size_;
    int64_t position_ = 0;
};

TEST_F(KernelFiles, SeeksKeepReadsCoherent) {
    const int32_t size = 3 * kBufferSize + 100;
    const std::string expected = patternBytes(static_cast<std::size_t>(size));
    KernelFile file(patternFile(static_cast<std::size_t>(size)), kReadOnly);
    ASSERT_GT(file.handle(), 0);

    // The steps depend on one another, since each starts where the last one left off. The first
    // ones go: read 10, seek to 3, read 4 to reach 7, step by 0 and stay at 7, back 5 to 2, read 1
    // to reach 3. Inserting a step shifts the positions of the relative seeks after it.
    const Step steps[] = {
        {Op::Read, 10},
        {Op::Seek, 3},  // back into the buffered bytes
        {Op::Read, 4},
        {Op::Seek, 0, kSeekCurrent},  // the caller's position, not the descriptor's
        {Op::Seek, -5, kSeekCurrent},
        {Op::Read, 1},
        {Op::Seek, 1000},  // forward inside the buffer
        {Op::Read, 10},
        {Op::Seek, kBufferSize},  // the very end of the buffered bytes
        {Op::Read, 3},
        {Op::Seek, kBufferSize + 100},  // past them
        {Op::Read, 5},
        {Op::Seek, 10},  // before the current fill
        {Op::Read, 2 * kBufferSize},
        {Op::Seek, -kBufferSize / 2, kSeekCurrent},
        {Op::Read, 3},
        {Op::Seek, 0},
        {Op::Read, 1},
        {Op::Read, 2 * kBufferSize},  // drains the buffer, then reads past it
        {Op::Seek, kBufferSize + 5},  // where the old fill would have claimed to be
        {Op::Read, 3},
        {Op::Seek, -1, kSeekEnd},
        {Op::Read, 5},
        {Op::Read, 1},
        {Op::Seek, 0},
        {Op::Read, 2},
        {Op::Seek, -1},  // fails and leaves the position alone
        {Op::Read, 1},
        {Op::Seek, -4, kSeekCurrent},
        {Op::Read, 1},
        {Op::Seek, 0, 3},  // no such origin
        {Op::Read, 1},
        {Op::Seek, size + 10},  // past the end is a position, reading there gives nothing
        {Op::Read, 1},
        {Op::Seek, kMaxInt},
        {Op::Seek, 1, kSeekCurrent},  // would not fit 32 bits
        {Op::Seek, 0, kSeekCurrent},
        {Op::Seek, kMaxInt, kSeekEnd},
        {Op::Seek, 7},
        {Op::Read, kBufferSize - 1},
    };

    PositionModel model(size);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << " at " << model.position());
        if (step.op == Op::Read) {
            // A position beyond the end is legal, as after the seek to size + 10, and reading
            // there must give nothing. The min turns it into the end of the expected string, whose
            // substr is empty.
            const auto from = static_cast<std::size_t>(std::min<int64_t>(model.position(), size));
            const std::string want = expected.substr(from, static_cast<std::size_t>(step.value));
            const std::string got = file.read(step.value);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            model.moveTo(model.position() + static_cast<int64_t>(got.size()));
            continue;
        }
        const int32_t result = file.seek(step.value, step.origin);
        if (const std::optional<int64_t> target = model.seekTarget(step)) {
            EXPECT_EQ(result, *target);
            model.moveTo(*target);
        } else {
            // The model stays put after a refused seek, so the steps that follow also check that
            // the kernel did not move: after the refused step past kMaxInt, a step of 0 must still
            // report kMaxInt.
            EXPECT_LT(result, 0);
        }
    }
}

TEST_F(KernelFiles, WriteAfterReadsLandsAtTheCallersPosition) {
    const std::string path = patternFile(1000);
    std::string expected = patternBytes(1000);
    KernelFile file(path, kReadWrite);
    ASSERT_GT(file.handle(), 0);

    ASSERT_EQ(file.read(1), expected.substr(0, 1));
    // The one-byte read has taken the descriptor further than the caller. The write must land at
    // 1, the caller's position, cover bytes 1 and 2, and leave the next read at 3.
    ASSERT_EQ(file.write("AB"), 2);
    expected.replace(1, 2, "AB");
    EXPECT_EQ(file.read(1), expected.substr(3, 1));
    // The read just above has forced the held bytes out, so the separate stream can see them.
    EXPECT_TRUE(readWholeFile(path) == expected);

    EXPECT_EQ(file.seek(0), 0);
    EXPECT_EQ(file.read(10), expected.substr(0, 10));
    EXPECT_EQ(file.seek(5), 5);  // inside the buffered bytes
    ASSERT_EQ(file.write("X"), 1);
    expected[5] = 'X';
    // The write of one byte at 5 ends at 6. This seek moves nowhere, but it has to count the byte
    // that was just written.
    EXPECT_EQ(file.seek(0, kSeekCurrent), 6);
    // A buffer that outlived the write would hand back the old byte here.
    EXPECT_EQ(file.seek(0), 0);
    EXPECT_EQ(file.read(10), expected.substr(0, 10));
    EXPECT_TRUE(readWholeFile(path) == expected);
}

// Something a caller may do after small writes, paired with the result it must give if the held
// bytes are taken into account.
struct WrittenOutCase {
    const char *name;
    // What the caller does next with the file; its result, then the file as it stands after it.
    int32_t (*then)(KernelFile &file);
    int32_t result;
};

class WrittenOut : public KernelFiles, public ::testing::WithParamInterface<WrittenOutCase> {};

// Small writes are held back, but never from the file's own reads, seeks and size, nor past the
// close.
TEST_P(WrittenOut, BeforeTheFileIsReadSoughtOrClosed) {
    const WrittenOutCase &test = GetParam();
    const std::string path = dir.file("saved");
    KernelFile file(path, kCreateNew);
    ASSERT_GT(file.handle(), 0);
    ASSERT_EQ(file.write("P5\n"), 3);
    // The two writes come to 3 + 8 = 11 bytes, from which the results in the table follow: one
    // step back from here is 10, and the end of the file is 11. A kernel that forgot the held
    // bytes would report a smaller end.
    ASSERT_EQ(file.write("1 1\n255\n"), 8);
    EXPECT_EQ(test.then(file), test.result);
    // Except in the Close case the file is still open here, so the action itself must have pushed
    // the bytes out.
    EXPECT_EQ(readWholeFile(path), "P5\n1 1\n255\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, WrittenOut,
    ::testing::Values(WrittenOutCase{.name = "Read",
                                     .then = [](KernelFile &f) { return f.read(1) == "" ? 0 : -2; },
                                     .result = 0},
                      WrittenOutCase{.name = "SeekToStart",
                                     .then = [](KernelFile &f) { return f.seek(0); },
                                     .result = 0},
                      WrittenOutCase{.name = "SeekFromHere",
                                     .then = [](KernelFile &f) { return f.seek(-1, kSeekCurrent); },
                                     .result = 10},
                      WrittenOutCase{.name = "SeekFromTheEnd",
                                     .then = [](KernelFile &f) { return f.seek(0, kSeekEnd); },
                                     .result = 11},
                      WrittenOutCase{.name = "Close",
                                     .then = [](KernelFile &f) { return f.close(); },
                                     .result = 1}),
    [](const ::testing::TestParamInfo<WrittenOutCase> &param) {
        return std::string(param.param.name);
    });

// Writes of every size around the buffer's, small ones filling it and large ones passing it by,
// land in the order they were made; a full buffer and a large write reach the file at once.
TEST_F(KernelFiles, WritesOfEverySizeLandInOrder) {
    const std::string path = dir.file("sizes");
    const std::string bytes = patternBytes(5 * kernel::kWriteBufferSize);
    KernelFile file(path, kCreateNew);
    ASSERT_GT(file.handle(), 0);
    std::size_t at = 0;
    // Writes the next bytes of the pattern and returns the kernel's result. It moves on by the
    // count asked for, not by the count taken, so each call is asserted in full before the next
    // one relies on the offset.
    const auto next = [&](int32_t count) {
        const int32_t put = file.write(bytes.substr(at, static_cast<std::size_t>(count)));
        at += static_cast<std::size_t>(count);
        return put;
    };
    // 1 + 1000 + (kHeldBytes - 1001) fills the buffer exactly, and the 7 bytes after that start a
    // new one. The file must then be one buffer long, with those 7 still held back.
    for (const int32_t count : {1, 1000, kHeldBytes - 1001, 7}) ASSERT_EQ(next(count), count);
    EXPECT_EQ(readWholeFile(path).size(), kernel::kWriteBufferSize);
    // A write of a whole buffer finds 7 older bytes waiting. They have to go out first to keep the
    // order, and the file is then complete up to this point.
    ASSERT_EQ(next(kHeldBytes), kHeldBytes);
    EXPECT_EQ(readWholeFile(path).size(), at);
    for (const int32_t count : {kHeldBytes - 1, 5, kHeldBytes + 3, 2}) {
        ASSERT_EQ(next(count), count);
    }
    EXPECT_EQ(file.close(), 1);
    // Taken after the close: a loss while writing out the last held bytes would be recorded there.
    EXPECT_EQ(kernelTakeDeferredWriteError(), 0);
    EXPECT_TRUE(readWholeFile(path) == bytes.substr(0, at));
}

// A pattern of writes by its starting offset, an opening write of another size, and the row size
// that repeats afterwards. An opening write of 0 bytes is allowed and must return 0.
struct GatheringCase {
    const char *name;
    int32_t start;  // where the writes start in the file, after a seek
    int32_t first;  // a write before the rows, a header's
    int32_t row;
};

class Gatherings : public KernelFiles, public ::testing::WithParamInterface<GatheringCase> {};

// Rows smaller than the buffer reach the file in gatherings that end on multiples of the buffer's
// size in the file, wherever the writing starts, and the file comes out as written.
TEST_P(Gatherings, EndOnMultiplesOfTheBuffer) {
    const GatheringCase &test = GetParam();
    const std::string path = dir.file("gathered");
    const std::string bytes = patternBytes(4 * kernel::kWriteBufferSize);
    KernelFile file(path, kCreateNew);
    ASSERT_GT(file.handle(), 0);
    ASSERT_EQ(file.seek(test.start), test.start);
    ASSERT_EQ(file.write(bytes.substr(0, static_cast<std::size_t>(test.first))), test.first);
    std::size_t at = static_cast<std::size_t>(test.first);
    std::uintmax_t landed = 0;
    // Stops before a row that would run beyond the pattern, so the rows are whole and the amount
    // written is known from the offset alone.
    while (at + static_cast<std::size_t>(test.row) <= bytes.size()) {
        ASSERT_EQ(file.write(bytes.substr(at, static_cast<std::size_t>(test.row))), test.row);
        at += static_cast<std::size_t>(test.row);
        // The size comes from the file system and so counts what has landed, without what the
        // kernel holds. It must be a multiple of the buffer after every single row, which means
        // that a row crossing such a boundary is split there.
        landed = fs::file_size(path);
        ASSERT_EQ(landed % kernel::kWriteBufferSize, 0U) << "after " << at << " bytes";
    }
    // An untouched file of 0 bytes also passes the modulus check in the loop. This lower bound
    // makes sure that buffers really went out before the close.
    EXPECT_GE(landed, 3 * kernel::kWriteBufferSize);
    EXPECT_EQ(file.close(), 1);
    const std::string whole = readWholeFile(path);
    // The seek left a gap in front of the first write when start is not 0, and substr skips it.
    // With start at 7, the pattern's byte 0 is at offset 7 of the file.
    EXPECT_TRUE(whole.substr(static_cast<std::size_t>(test.start)) == bytes.substr(0, at));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, Gatherings,
    ::testing::Values(GatheringCase{.name = "AfterAHeader", .start = 0, .first = 30, .row = 12288},
                      GatheringCase{.name = "AfterASeek", .start = 100001, .first = 0, .row = 4096},
                      GatheringCase{.name = "OddRows", .start = 7, .first = 11, .row = 12345},
                      GatheringCase{.name = "RowsNearlyTheBuffer",
                                    .start = 0,
                                    .first = 30,
                                    .row = kHeldBytes - 1}),
    [](const ::testing::TestParamInfo<GatheringCase> &param) {
        return std::string(param.param.name);
    });

TEST_F(KernelFiles, WriteRejectsBadArguments) {
    const std::string path = dir.file("args");
    KernelFile file(path, kCreateNew);
    ASSERT_GT(file.handle(), 0);
    const char byte = 'x';
    EXPECT_LT(kernelWriteFile(file.handle(), &byte, -1), 0);
    EXPECT_LT(kernelWriteFile(file.handle(), nullptr, 1), 0);
    // No bytes means nothing to fetch, so null is accepted here as it is for an empty read.
    EXPECT_EQ(kernelWriteFile(file.handle(), nullptr, 0), 0);
    EXPECT_EQ(readWholeFile(path), "");
}

#ifndef _WIN32
// What a run of writes of one size, then the close, came to. A child sends it whole through a
// pipe, so it has no padding: every byte it sends is one it set.
struct WriteRun {
    int32_t firstShort = -1;       // the first write that took fewer bytes than asked; -1: none
    int32_t shortResult = 0;       // what that write returned
    // Begins as 1 and stays so when no write fell short, so it says something only if firstShort
    // is not -1. It is an int32_t like its neighbours, since a bool would leave padding in the
    // struct.
    int32_t laterTookNothing = 1;  // every write after it returned 0
    int32_t closed = 0;            // kernelCloseFile's result
    int32_t deferred = 0;          // kernelTakeDeferredWriteError's result, then
    int32_t deferredAgain = 0;     // and once more: it was cleared
    // Six 4-byte fields and 128 characters make 152 bytes, a multiple of 4, so the struct needs no
    // padding at its end either. Another field has to keep that up.
    char reason[128] = {};         // the last error's text after the first take
};

WriteRun writeRows(const char *path, int32_t flags, int32_t rowBytes, int32_t rows) {
    WriteRun run;
    const std::string row = patternBytes(static_cast<std::size_t>(rowBytes));
    // Wipes what an earlier test left behind on this thread, so the text copied into reason
    // belongs to this run.
    kernelClearLastError();
    const int32_t handle = kernelOpenFile(path, flags, kWritable);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t put = kernelWriteFile(handle, row.data(), rowBytes);
        // Once a write has fallen short, the later ones are judged only by whether they returned
        // 0; a single other result turns the flag off for good.
        if (run.firstShort >= 0) {
            run.laterTookNothing = run.laterTookNothing && put == 0 ? 1 : 0;
        } else if (put != rowBytes) {
            run.firstShort = r;
            run.shortResult = put;
        }
    }
    run.closed = kernelCloseFile(handle);
    // The order counts. The close comes first, because it may be what finds the loss; then the
    // error is taken, its text copied, and the error asked for again to see that taking it cleared
    // it.
    run.deferred = kernelTakeDeferredWriteError();
    std::snprintf(run.reason, sizeof run.reason, "%s", kernelLastErrorText());
    run.deferredAgain = kernelTakeDeferredWriteError();
    return run;
}

// writeRows in a child under a file size limit, which the child keeps to itself; writes past the
// limit fail with EFBIG rather than stop the child with SIGXFSZ.
WriteRun writeRowsUnderLimit(const char *path, rlim_t limitBytes, int32_t rowBytes, int32_t rows) {
    // The child gets its own process because a file size limit holds for all files a process
    // writes, the test program's own output included. Its findings come back through this pipe:
    // channel[0] is read by the parent, channel[1] written by the child.
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes; the hard limit keeps the value getrlimit returned, so no
        // privilege is needed.
        limit.rlim_cur = limitBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const WriteRun run = writeRows(path, kCreateNew, rowBytes, rows);
        // 152 bytes are below the 512 that POSIX lets a pipe take in one piece, so the record
        // arrives whole. The child then leaves through _exit, which skips the exit handlers and
        // stream buffers it inherited from the test program.
        const bool sent = ::write(channel[1], &run, sizeof run) == sizeof run;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    WriteRun run;
    // The parent has closed its copy of the writing end by now. If it had not, this read would
    // wait for ever on a child that died without reporting.
    const ssize_t got = ::read(channel[0], &run, sizeof run);
    ::close(channel[0]);
    int status = 0;
    // Waiting also collects the child, so no zombie process stays behind. A child that was killed,
    // or that could not send its record, counts as not having reported.
    const bool exited =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited || got != static_cast<ssize_t>(sizeof run)) {
        throw std::runtime_error("the child did not report");
    }
    return run;
}
#endif

// A device that takes nothing: a write held back fails at the close, which keeps the loss for
// the thread; a write out of a full buffer fails at once, and the file takes no more.
TEST_F(KernelFiles, WritesToAFullDeviceFail) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full on Windows";
#else
    // Three rows of 100 bytes fit in the buffer, so each write is accepted and the device's
    // refusal shows only when the close writes them out.
    const WriteRun held = writeRows("/dev/full", kReadWrite, 100, 3);
    EXPECT_EQ(held.firstShort, -1);
    EXPECT_LT(held.closed, 0);
    EXPECT_EQ(held.deferred, 1);
    EXPECT_STREQ(held.reason, std::strerror(ENOSPC));
    EXPECT_EQ(held.deferredAgain, 0);

    // Rows 0 to kHeldBytes / 4096 - 1 fill the buffer and are accepted. The next row is the first
    // that hears of the loss, and it gets 0 because none of its own bytes were taken.
    const WriteRun filled = writeRows("/dev/full", kReadWrite, 4096, kHeldBytes / 4096 + 4);
    EXPECT_EQ(filled.firstShort, kHeldBytes / 4096);
    EXPECT_EQ(filled.shortResult, 0);
    EXPECT_TRUE(filled.laterTookNothing);
    EXPECT_EQ(filled.deferred, 1);

    // A row as large as the buffer goes to the device directly, so the very first write gets the
    // system's error as a negative result instead of 0.
    const WriteRun large = writeRows("/dev/full", kReadWrite, kHeldBytes, 2);
    EXPECT_EQ(large.firstShort, 0);
    EXPECT_LT(large.shortResult, 0);
    EXPECT_TRUE(large.laterTookNothing);

    // The loss is the closing thread's.
    KernelFile full("/dev/full", kReadWrite);
    ASSERT_EQ(full.write("x"), 1);
    int32_t closer = 0;
    std::thread([&] {
        full.close();
        closer = kernelTakeDeferredWriteError();
    }).join();
    // The join has to come before this check, since it is what makes the other thread's result
    // safe to read. The main thread then finds nothing of its own.
    EXPECT_EQ(closer, 1);
    EXPECT_EQ(kernelTakeDeferredWriteError(), 0);
#endif
}

#ifndef _WIN32
// A file size limit, the rows written against it and the place where the loss must surface.
struct LimitCase {
    const char *name;
    rlim_t limit;
    int32_t rowBytes;
    int32_t rows;
    int32_t firstShort;   // the row whose write fails, -1: none (the close finds the loss)
    int32_t shortResult;  // what it returns: the bytes that landed of a direct write, else 0
    // Negative only when the close itself meets the limit. If a write has already fallen short,
    // the close returns 1, and the loss is still there to be taken as the deferred error.
    int32_t closed;
};

class SizeLimit : public KernelFiles, public ::testing::WithParamInterface<LimitCase> {};

// Whichever write meets the limit, the caller or the host hears of it, and no byte lands after
// the gap: the file stops at the limit.
TEST_P(SizeLimit, CutsTheFileAndIsReported) {
    const LimitCase &test = GetParam();
    const std::string path = dir.file("limited");
    const WriteRun run = writeRowsUnderLimit(path.c_str(), test.limit, test.rowBytes, test.rows);
    EXPECT_EQ(run.firstShort, test.firstShort);
    EXPECT_EQ(run.shortResult, test.shortResult);
    EXPECT_TRUE(run.laterTookNothing);
    EXPECT_EQ(run.closed, test.closed);
    EXPECT_EQ(run.deferred, 1);
    EXPECT_STREQ(run.reason, std::strerror(EFBIG));
    // Exactly the limit: the part of the failing write that still fitted has landed, and nothing
    // was added behind it.
    EXPECT_EQ(fs::file_size(path), test.limit);
    const std::string landed = readWholeFile(path);
    const std::string row = patternBytes(static_cast<std::size_t>(test.rowBytes));
    // Every row holds the same bytes, so the file is compared in steps of a row. The last piece
    // may be cut by the limit, and the row is shortened to match: with a limit of 10 there is one
    // step, comparing 10 bytes.
    for (std::size_t at = 0; at < landed.size(); at += row.size()) {
        ASSERT_EQ(landed.compare(at, row.size(), row, 0, landed.size() - at), 0) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, SizeLimit,
                         ::testing::Values(LimitCase{.name = "InsideTheLastBuffer",
                                                     .limit = 2 * kernel::kWriteBufferSize + 1000,
                                                     .rowBytes = 4096,
                                                     .rows = 2 * kHeldBytes / 4096 + 2,
                                                     .firstShort = -1,
                                                     .shortResult = 0,
                                                     .closed = -1},
                                           LimitCase{.name = "InTheMiddle",
                                                     .limit = kernel::kWriteBufferSize + 1000,
                                                     .rowBytes = 4096,
                                                     .rows = 3 * kHeldBytes / 4096,
                                                     .firstShort = 2 * kHeldBytes / 4096,
                                                     .shortResult = 0,
                                                     .closed = 1},
                                           LimitCase{.name = "InALargeWrite",
                                                     .limit = 10,
                                                     .rowBytes = kHeldBytes,
                                                     .rows = 2,
                                                     .firstShort = 0,
                                                     .shortResult = 10,
                                                     .closed = 1}),
                         [](const ::testing::TestParamInfo<LimitCase> &param) {
                             return std::string(param.param.name);
                         });
#endif

// The bytes a text mode would change: CR LF becomes LF, and 0x1A ends the file.
TEST_F(KernelFiles, EveryByteComesBackAsWritten) {
    // The length is given because the data contains a zero byte, at which a string built from the
    // bare literal would stop.
    const std::string bytes("P5\r\n2 2\n255\n\r\n\x1a\n\x1a\r\r\x00\xff\n", 21);
    const std::string path = dir.file("binary.pgm");
    {
        KernelFile file(path, kCreateNew);
        ASSERT_GT(file.handle(), 0);
        ASSERT_EQ(file.write(bytes), static_cast<int32_t>(bytes.size()));
    }
    EXPECT_EQ(readWholeFile(path), bytes);
    // Without KERNEL_OPEN_BINARY too: the kernel has no text mode.
    for (const int32_t flags : {kReadOnly, KERNEL_OPEN_BINARY}) {
        SCOPED_TRACE(flags);
        KernelFile file(path, flags);
        ASSERT_GT(file.handle(), 0);
        // Asking for 100 bytes is more than the file has, so bytes added or dropped by a
        // translation would show in the length as well. The seek to the end below must agree with
        // it.
        EXPECT_EQ(file.read(100), bytes);
        EXPECT_EQ(file.seek(0, kSeekEnd), static_cast<int32_t>(bytes.size()));
    }
}

TEST_F(KernelFiles, NamesAreUtf8) {
    const std::u8string name = u8"gr\u00fc\u00dfe-\u65e5\u672c.pgm";
    // Joined by hand: std::filesystem may take a narrow name for the local code page.
    const std::string utf8 = dir.path().string() + "/" + std::string(name.begin(), name.end());
    {
        KernelFile file(utf8, kCreateNew);
        ASSERT_GT(file.handle(), 0);
        ASSERT_EQ(file.write("named"), 5);
    }
    // A path made from a u8string is taken as UTF-8 on every platform, so this finds the file
    // independently of the kernel's own conversion of the name.
    const fs::path expected = fs::path(dir.path()) / fs::path(name);
    ASSERT_TRUE(fs::exists(expected));
    std::ifstream in(expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "named");
    KernelFile again(utf8, kReadOnly);
    EXPECT_EQ(again.read(5), "named");
#ifdef _WIN32
    // Bytes that are not UTF-8 name no file, rather than a file with U+FFFD in its name.
    const std::string invalid = dir.path().string() + "/\xff\xfe.pgm";
    EXPECT_LT(kernelOpenFile(invalid.c_str(), kCreateNew, kWritable), 0);
    // The one entry is the file made above: the refused open must not have left a file under some
    // replacement name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
#endif
}

TEST_F(KernelFiles, ReadOnlyPermission) {
    for (const int32_t permission : {KERNEL_PERMISSION_READABLE, KERNEL_PERMISSION_WRITABLE}) {
        SCOPED_TRACE(permission);
        const std::string path = dir.file("permission" + std::to_string(permission));
        {
            KernelFile file(path, kCreateNew, permission);
            ASSERT_GT(file.handle(), 0);
            // The new file is writable through the handle that made it, whatever its permission.
            EXPECT_EQ(file.write("x"), 1);
        }
        // Windows' read-only attribute, or no write bit at all. (Whether a later open for
        // writing fails is the system's business, and a superuser's opens do not.)
        const fs::perms perms = fs::status(path).permissions();
        const bool writable = permission == KERNEL_PERMISSION_WRITABLE;
        EXPECT_EQ((perms & fs::perms::owner_write) != fs::perms::none, writable);
        // Windows refuses to delete a file marked read-only, so the write bit is put back before
        // the test leaves the file behind.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
}

// What the thread's last failing call said, or "".
std::string lastErrorText() { return kernelLastErrorText(); }

TEST_F(KernelFiles, LastErrorKeepsTheSystemsReasonForTheThread) {
    kernelClearLastError();
    EXPECT_EQ(lastErrorText(), "");
    EXPECT_LT(kernelOpenFile(dir.file("missing").c_str(), kReadOnly, 0), 0);
    const std::string missing = lastErrorText();
    EXPECT_NE(missing, "");
    // The text has to be usable inside a line of the host's own output, and Windows' system
    // messages end in a line break.
    EXPECT_EQ(missing.find_first_of("\r\n"), std::string::npos) << missing;
#ifndef _WIN32
    EXPECT_EQ(missing, std::strerror(ENOENT));
#endif

    // Calls that succeed leave it; calls that fail on their arguments have no reason to give.
    KernelFile file(patternFile(10), kReadOnly);
    ASSERT_GT(file.handle(), 0);
    EXPECT_EQ(file.read(10), patternBytes(10));
    // Refused for its arguments, before the system was asked, so the reason from the missing file
    // must still stand.
    EXPECT_LT(kernelReadFile(0, nullptr, 1), 0);
    EXPECT_EQ(lastErrorText(), missing);

    // Another cause, other words; another thread, its own reason.
    EXPECT_LT(kernelOpenFile(dir.path().string().c_str(), kReadWrite, 0), 0);
    const std::string folder = lastErrorText();
    EXPECT_NE(folder, "");
    EXPECT_NE(folder, missing);
    std::string otherThread = "unset";
    std::thread([&] { otherThread = lastErrorText(); }).join();
    EXPECT_EQ(otherThread, "");

    kernelClearLastError();
    EXPECT_EQ(lastErrorText(), "");
}

// Each thread uses files, palettes and blocks of its own at the same time as the others, which
// exercises the tables the handles are looked up in. The outcome of each round is only counted
// inside the threads; the expectations come after the join.
TEST_F(KernelFiles, ThreadsOnTheirOwnHandlesDoNotMeet) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::atomic<int> completed{0};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = dir.file("thread" + std::to_string(t));
            // Thread 0 writes 3000 times 'a', thread 1 'b' and so on, and the palette's red is the
            // thread's number, so data that came from a neighbour is recognised.
            const std::string data(3000, static_cast<char>('a' + t));
            const KernelColor color{static_cast<uint8_t>(t), 1, 2, 3};
            for (int round = 0; round < kRounds; ++round) {
                const int32_t handle = kernelOpenFile(path.c_str(), kCreateNew, kWritable);
                const FltPaletteHandle palette = kernelCreatePalette(&color, 1);
                // Sizes run from 0 for thread 0 in round 0 to 749 for thread 7 in round 49. With
                // fewer than 100 rounds no two threads ask for the same size, so a mixed-up block
                // gives a wrong size.
                void *block = kernelAlloc(static_cast<uint32_t>(100 * t + round));
                std::string back(data.size(), '\0');
                bool good = handle > 0 && palette != 0;
                good = good && kernelBlockSize(block) == 100 * t + round;
                good = good && kernelWriteFile(handle, data.data(), 3000) == 3000;
                good = good && kernelSeekFile(handle, 0, KERNEL_SEEK_START) == 0;
                // The seek has written out the held bytes; reading 1 byte and then 2999 takes the
                // data back partly through the read-ahead, and the pieces must join without a gap.
                good = good && kernelReadFile(handle, back.data(), 1) == 1;
                good = good && kernelReadFile(handle, back.data() + 1, 2999) == 2999;
                KernelColor got{};
                good = good && kernelReadPalette(palette, 0, 1, &got) == 1 && got.red == t;
                good = good && back == data;
                good = good && kernelCloseFile(handle) == 1;
                kernelReleasePalette(palette);
                kernelFree(block);
                (good ? completed : faults)++;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    // 8 * 50 = 400 rounds have to be accounted for, so a thread that stopped early would be
    // noticed even without a counted fault.
    EXPECT_EQ(completed.load(), kThreads * kRounds);
}

TEST(KernelMemory, EmptyBlocksAreRealAndFreeable) {
    void *first = kernelAlloc(0);
    void *second = kernelAlloc(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    // Both blocks are alive at this point, so equal addresses would make it impossible to free or
    // look up one without the other.
    EXPECT_NE(first, second);
    kernelFree(first);
    kernelFree(second);
    kernelFree(nullptr);
}

TEST(KernelMemory, BlocksHoldTheirSizeAndAreAligned) {
    for (const uint32_t size : {1u, 3u, 8u, 100u, 4096u, 1u << 20}) {
        SCOPED_TRACE(size);
        auto *block = static_cast<unsigned char *>(kernelAlloc(size));
        ASSERT_NE(block, nullptr);
        // The alignment of 16 is asked for even with blocks of 1 or 3 bytes; it does not depend on
        // the size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5);
        kernelFree(block);
    }
}

// A host checks a strip against the rows it expects by the size the block was asked for, so the
// kernel knows it for every block it handed out, and for nothing else.
TEST(KernelMemory, KnowsTheSizeOfEachBlockItHandedOut) {
    std::vector<void *> held;
    for (const uint32_t size : {0u, 1u, 3u, 64u, 4096u, 1u << 20}) {
        SCOPED_TRACE(size);
        void *block = kernelAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(kernelBlockSize(block), size);
        held.push_back(block);
    }
    // An address one byte into the last block, which is 1 MiB long: it lies in memory the kernel
    // handed out, yet only the start of a block may be recognised.
    const auto *inside = static_cast<const unsigned char *>(held.back()) + 1;
    EXPECT_LT(kernelBlockSize(inside), 0) << "not the start of a block";
    const int onTheStack = 0;
    EXPECT_LT(kernelBlockSize(&onTheStack), 0);
    EXPECT_LT(kernelBlockSize(nullptr), 0);
    for (void *block : held) {
        kernelFree(block);
        // Asked right after each free, before this test allocates again, since a later block could
        // be given the same address and be known under it.
        EXPECT_LT(kernelBlockSize(block), 0) << "freed";
    }
}

TEST(KernelMemory, HugeRequestIsRefusedOrUsable) {
    auto *block = static_cast<unsigned char *>(kernelAlloc(0xFFFFFFFFu));
    // On a 32-bit system a block of 4 GiB less one byte cannot fit beside everything else and must
    // be refused. On a 64-bit one either answer is fine, but a block that is returned must be
    // usable from its first byte to its last, at index 0xFFFFFFFE.
    if constexpr (sizeof(void *) == 4) {
        EXPECT_EQ(block, nullptr);
    } else if (block) {
        block[0] = 1;
        block[0xFFFFFFFEu] = 2;
        EXPECT_EQ(block[0] + block[0xFFFFFFFEu], 3);
    }
    kernelFree(block);
}

std::vector<KernelColor> colorRamp(std::size_t count) {
    std::vector<KernelColor> colors(count);
    // The four bytes of an entry follow different formulas, so swapped channels or an offset by
    // one entry would not compare equal: entry 10 is 10, 245, 30, 5. The values wrap at 256.
    for (std::size_t i = 0; i < count; ++i) {
        colors[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                     static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i >> 1)};
    }
    return colors;
}

bool sameColors(const KernelColor *a, const KernelColor *b, std::size_t count) {
    // Compares every byte, the fourth one included. A count of 0 compares equal, which the empty
    // palettes rely on.
    return std::memcmp(a, b, count * sizeof(KernelColor)) == 0;
}

// Marks entries that no call has written. No ramp colour equals it: the first byte is 0xEE at
// index 238, where the second is 17.
constexpr KernelColor kUntouched = {0xEE, 0xEE, 0xEE, 0xEE};

// Checks from the given index to the end and is true when nothing is left to check. The index must
// not be larger than the vector.
bool allUntouched(const std::vector<KernelColor> &colors, std::size_t from = 0) {
    return std::all_of(colors.begin() + static_cast<std::ptrdiff_t>(from), colors.end(),
                       [](const KernelColor &c) { return sameColors(&c, &kUntouched, 1); });
}

// A palette of 16 ramp colours and a bitmap that names it.
class KernelPalettes : public ::testing::Test {
protected:
    void SetUp() override {
        handle = kernelCreatePalette(colors.data(), static_cast<int32_t>(colors.size()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // handle without checking it again.
        ASSERT_NE(handle, 0u);
        bitmap.palette = handle;
        bitmap.colors = static_cast<int32_t>(colors.size());
    }
    // Runs for the test that has already released the handle as well; a second release is
    // harmless, which that test checks itself.
    void TearDown() override { kernelReleasePalette(handle); }

    const std::vector<KernelColor> colors = colorRamp(16);
    FltPaletteHandle handle = 0;
    FltBitmap bitmap{};
    // Twice as long as the palette, so that a call copying too much writes over marked entries
    // instead of past the end of the vector.
    std::vector<KernelColor> out = std::vector<KernelColor>(32, kUntouched);
};

struct CreateCase {
    int32_t count;
    bool nullEntries;
    bool made;
};

class PaletteCreation : public ::testing::TestWithParam<CreateCase> {};

TEST_P(PaletteCreation, TakesZeroTo256Entries) {
    const CreateCase &test = GetParam();
    // 300 entries, more than a palette may have, so the refused count of 257 still points at that
    // many real colours.
    const std::vector<KernelColor> source = colorRamp(300);
    const FltPaletteHandle palette =
        kernelCreatePalette(test.nullEntries ? nullptr : source.data(), test.count);
    if (!test.made) {
        EXPECT_EQ(palette, 0u);
        return;
    }
    ASSERT_NE(palette, 0u);
    EXPECT_EQ(kernelPaletteSize(palette), test.count);
    std::vector<KernelColor> back(300, kUntouched);
    // Asks for more than a palette can hold and must get exactly its size; the marked entries
    // behind that stay as they were.
    EXPECT_EQ(kernelReadPalette(palette, 0, 300, back.data()), test.count);
    EXPECT_TRUE(sameColors(back.data(), source.data(), static_cast<std::size_t>(test.count)));
    EXPECT_TRUE(allUntouched(back, static_cast<std::size_t>(test.count)));
    kernelReleasePalette(palette);
}

// The counts sit on both sides of the limits: 256 is accepted and 257 refused, 0 accepted and -1
// refused. A null pointer is fine as long as there are no entries to copy from it.
const CreateCase kCreateCases[] = {
    {.count = 0, .nullEntries = false, .made = true},
    {.count = 0, .nullEntries = true, .made = true},
    {.count = 1, .nullEntries = false, .made = true},
    {.count = 2, .nullEntries = false, .made = true},
    {.count = 256, .nullEntries = false, .made = true},
    {.count = 257, .nullEntries = false, .made = false},
    {.count = -1, .nullEntries = false, .made = false},
    {.count = std::numeric_limits<int32_t>::min(), .nullEntries = false, .made = false},
    {.count = 1, .nullEntries = true, .made = false},
};

INSTANTIATE_TEST_SUITE_P(Kernel, PaletteCreation, ::testing::ValuesIn(kCreateCases),
                         [](const ::testing::TestParamInfo<CreateCase> &param) {
                             const int32_t count = param.param.count;
                             // A minus sign is not allowed in a test name, so negative counts are
                             // spelled out. The negation is done in 64 bits because the smallest
                             // int32_t has no positive counterpart: it becomes "Minus2147483648".
                             // The suffix keeps the two cases of 0, and of 1, apart.
                             return (count < 0 ? "Minus" + std::to_string(-int64_t{count})
                                               : std::to_string(count)) +
                                    (param.param.nullEntries ? "FromNull" : "");
                         });

TEST(KernelPaletteHandles, AreNeverZeroNorShared) {
    const KernelColor color{1, 2, 3, 4};
    std::set<FltPaletteHandle> handles;
    // None is released before the loop ends, so the thousand palettes exist together and a handle
    // given out twice would make the set smaller.
    for (int i = 0; i < 1000; ++i) handles.insert(kernelCreatePalette(&color, 1));
    EXPECT_EQ(handles.count(0), 0u);
    EXPECT_EQ(handles.size(), 1000u);
    for (const FltPaletteHandle palette : handles) kernelReleasePalette(palette);
}

TEST_F(KernelPalettes, CreationCopiesTheEntries) {
    std::vector<KernelColor> source = colorRamp(4);
    const FltPaletteHandle palette = kernelCreatePalette(source.data(), 4);
    ASSERT_NE(palette, 0u);
    const std::vector<KernelColor> original = source;
    // Overwrites the same four entries the kernel was given. A palette that kept the pointer
    // instead of a copy would now read back as the marker colour.
    source.assign(4, kUntouched);
    ASSERT_EQ(kernelReadPalette(palette, 0, 4, out.data()), 4);
    EXPECT_TRUE(sameColors(out.data(), original.data(), 4));
    kernelReleasePalette(palette);
}

TEST_F(KernelPalettes, BitmapColorsFillTheAskedRange) {
    // Entries 4 to 11 go to the start of the output, not to the same indices, and the output
    // behind the eighth is left alone.
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 4, 8, out.data()), 1);
    EXPECT_TRUE(sameColors(out.data(), colors.data() + 4, 8));
    EXPECT_TRUE(allUntouched(out, 8));

    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 0, 16, out.data()), 1);
    EXPECT_TRUE(sameColors(out.data(), colors.data(), 16));
}

TEST_F(KernelPalettes, NoBitmapColorsIsSuccessThatTouchesNothing) {
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 0, 0, out.data()), 1);
    // First may be 16, one past the last entry, as long as the count is 0. The next call shows
    // that null is accepted as well when nothing is to be written.
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 16, 0, out.data()), 1);
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 5, 0, nullptr), 1);
    EXPECT_TRUE(allUntouched(out));
}

TEST_F(KernelPalettes, BitmapColorsOutsideThePaletteFailUntouched) {
    struct Range {
        int32_t first;
        int32_t count;
    };
    // The range must lie entirely inside the 16 entries; 15 + 2 = 17 is refused without copying
    // the one entry that exists. 1 + kMaxInt does not fit 32 bits, so a wrapped sum must not pass
    // for a small one. Even an empty range has to start between 0 and 16.
    const Range ranges[] = {{-1, 1},      {0, -1},      {0, 17}, {16, 1}, {15, 2},
                            {1, kMaxInt}, {kMaxInt, 1}, {-1, 0}, {17, 0}};
    for (const Range &range : ranges) {
        SCOPED_TRACE(::testing::Message() << range.first << " + " << range.count);
        EXPECT_EQ(kernelGetBitmapColors(&bitmap, range.first, range.count, out.data()), -1);
        EXPECT_TRUE(allUntouched(out));
    }
}

TEST_F(KernelPalettes, BitmapColorsNeedABitmapAPaletteAndSomewhereToWrite) {
    EXPECT_EQ(kernelGetBitmapColors(nullptr, 0, 1, out.data()), -1);
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 0, 1, nullptr), -1);
    // Works on a copy, so the fixture's bitmap keeps its real palette.
    FltBitmap unknown = bitmap;
    for (const FltPaletteHandle palette : {0u, handle + 100000u, 0xFFFFFFFFu}) {
        unknown.palette = palette;
        EXPECT_EQ(kernelGetBitmapColors(&unknown, 0, 1, out.data()), -1);
        // With a palette that does not exist, even a request for no colours fails, whereas the
        // same request succeeds on a real one. The lookup therefore has to come before the count
        // is considered.
        EXPECT_EQ(kernelGetBitmapColors(&unknown, 0, 0, out.data()), -1);
    }
    EXPECT_TRUE(allUntouched(out));
}

TEST_F(KernelPalettes, ReadPaletteClampsToItsSize) {
    struct Read {
        int32_t first;
        int32_t count;
        int32_t copied;
    };
    // Unlike the bitmap call, this one shortens the request: from 12 a count of 10 gives 16 - 12 =
    // 4 entries. A start at or beyond the end gives 0 and not an error, and two values of kMaxInt
    // must not overflow into a valid range.
    const Read reads[] = {{0, 16, 16}, {0, 20, 16}, {12, 10, 4}, {3, 2, 2},
                          {16, 1, 0},  {20, 1, 0},  {0, 0, 0},   {kMaxInt, kMaxInt, 0}};
    for (const Read &read : reads) {
        SCOPED_TRACE(::testing::Message() << read.first << " + " << read.count);
        out.assign(32, kUntouched);
        ASSERT_EQ(kernelReadPalette(handle, read.first, read.count, out.data()), read.copied);
        // Skipped when nothing was copied, because a start such as 20 or kMaxInt would form a
        // pointer outside the vector of colours.
        if (read.copied > 0) {
            EXPECT_TRUE(sameColors(out.data(), colors.data() + read.first,
                                   static_cast<std::size_t>(read.copied)));
        }
        EXPECT_TRUE(allUntouched(out, static_cast<std::size_t>(read.copied)));
    }
}

TEST_F(KernelPalettes, ReadPaletteRejectsBadArguments) {
    // Clamping has its limits: a negative start or count is an error and is not taken as 0.
    EXPECT_LT(kernelReadPalette(handle, -1, 1, out.data()), 0);
    EXPECT_LT(kernelReadPalette(handle, 0, -1, out.data()), 0);
    EXPECT_LT(kernelReadPalette(handle, 0, 1, nullptr), 0);
    EXPECT_LT(kernelReadPalette(0, 0, 1, out.data()), 0);
    EXPECT_LT(kernelPaletteSize(0), 0);
    EXPECT_TRUE(allUntouched(out));
}

TEST_F(KernelPalettes, ReleasedHandleNamesNothingAndIsNotHandedOutAgain) {
    const FltPaletteHandle other = kernelCreatePalette(colors.data(), 3);
    ASSERT_NE(other, 0u);
    kernelReleasePalette(handle);

    EXPECT_LT(kernelPaletteSize(handle), 0);
    EXPECT_LT(kernelReadPalette(handle, 0, 1, out.data()), 0);
    // The bitmap still names the released palette, as a host's bitmap might, and must get an error
    // rather than old colours.
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 0, 1, out.data()), -1);
    EXPECT_TRUE(allUntouched(out));

    // Releasing twice, or a handle that never was, leaves the others alone.
    kernelReleasePalette(handle);
    kernelReleasePalette(0);
    EXPECT_EQ(kernelPaletteSize(other), 3);

    std::vector<FltPaletteHandle> later;
    for (int i = 0; i < 100; ++i) later.push_back(kernelCreatePalette(colors.data(), 1));
    // A reused number would let the stale bitmap show the colours of a newer palette. A hundred
    // new handles are made to give a reuse the chance to appear.
    EXPECT_EQ(std::count(later.begin(), later.end(), handle), 0);
    EXPECT_EQ(kernelGetBitmapColors(&bitmap, 0, 1, out.data()), -1);
    for (const FltPaletteHandle palette : later) kernelReleasePalette(palette);
    kernelReleasePalette(other);
}

}  // namespace
