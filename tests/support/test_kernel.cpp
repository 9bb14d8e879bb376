/*
 * Backs the kernel's C functions with one in-process state, so that tests can set up files and
 * palettes, run code against them and then inspect what happened. A call that can be made to fail
 * first passes through enter, which counts it and looks for a matching fault, then does its work
 * on the maps and leaves one record of its arguments and result. The functions in testkernel read
 * and change that same state directly, without leaving records. State lasts from one test to the
 * next until reset is called.
 */
#include "tests/support/test_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace testkernel {
namespace {

// One handle's view of a file. The bytes stay in Kernel::files under name, so two handles on one
// name share contents but keep separate positions.
struct OpenFile {
    std::string name;
    int64_t position = 0;
    bool writable = false;
};

// A rule strikes at most once, though it stays in the list: the counts and records it is matched
// against only grow until reset.
struct FaultRule {
    std::optional<Call> call;  // by kind and nth, or by index when empty
    int nth = 0;
    size_t index = 0;
    Fault fault = Fault::Fail;
};

// Everything the kernel functions share. Handles count up from 3 and palettes from 100, so 0 is
// free to mean a failed palette, and the two limits are off at 0.
struct Kernel {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<int32_t, OpenFile> open;
    std::map<FltPaletteHandle, std::vector<KernelColor>> palettes;
    std::set<void *> blocks;
    std::map<void *, int64_t> blockSizes;
    std::vector<int64_t> freedSizes;
    std::vector<CallRecord> records;
    std::vector<FaultRule> faults;
    std::map<Call, int> counts;
    int32_t nextHandle = 3;
    FltPaletteHandle nextPalette = 100;
    int32_t readLimit = 0;
    int64_t allocationLimit = 0;
    int badFrees = 0;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Kernel &kernel() {
    static Kernel instance;
    return instance;
}

// Counts the call and tells whether a rule makes it fail, and how.
std::optional<Fault> enter(Call call) {
    Kernel &k = kernel();
    const int nth = ++k.counts[call];
    // The index this call's record is about to get, which holds only because every caller of enter
    // adds exactly one record afterwards.
    const size_t index = k.records.size();
    for (const FaultRule &rule : k.faults) {
        // A rule with a kind compares the count of that kind, from 1; a rule without one compares
        // the overall index, from 0.
        if (rule.call ? (*rule.call == call && rule.nth == nth) : rule.index == index) {
            return rule.fault;
        }
    }
    return std::nullopt;
}

// Passes result through, so that a function can record and return in one statement. A failed
// allocation must pass a typed null pointer for T to be a pointer here.
template <typename T>
T record(Call call, int32_t file, int64_t count, T result) {
    int64_t shown;
    if constexpr (std::is_pointer_v<T>) {
        shown = result != nullptr ? 1 : 0;
    } else {
        shown = static_cast<int64_t>(result);
    }
    kernel().records.push_back({call, file, count, shown});
    return result;
}

OpenFile *findOpen(int32_t file) {
    auto it = kernel().open.find(file);
    return it == kernel().open.end() ? nullptr : &it->second;
}

// With Fault::Short 10 becomes 9 and both 1 and 0 become 0. Callers turn negative counts away
// first.
int32_t shortened(int32_t count, std::optional<Fault> fault) {
    if (fault == Fault::Short) return count > 0 ? count - 1 : 0;
    return count;
}

}  // namespace

const char *callName(Call call) {
    switch (call) {
    case Call::Open: return "open";
    case Call::Close: return "close";
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Seek: return "seek";
    case Call::Alloc: return "alloc";
    case Call::Free: return "free";
    case Call::CreatePalette: return "createPalette";
    case Call::GetBitmapColors: return "getBitmapColors";
    }
    return "?";
}

// The handle and palette counters keep running, so a handle kept from before a reset matches
// nothing made after it. Blocks are freed before the set that lists them is cleared.
void reset() {
    Kernel &k = kernel();
    k.files.clear();
    k.open.clear();
    k.palettes.clear();
    for (void *block : k.blocks) std::free(block);
    k.blocks.clear();
    k.blockSizes.clear();
    k.freedSizes.clear();
    k.records.clear();
    k.faults.clear();
    k.counts.clear();
    k.readLimit = 0;
    k.allocationLimit = 0;
    k.badFrees = 0;
}

void addFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    kernel().files[name] = bytes;
}

void addFile(const std::string &name, const std::string &bytes) {
    addFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool hasFile(const std::string &name) { return kernel().files.count(name) != 0; }

// A missing file and an empty one both give no bytes; hasFile tells them apart.
std::vector<uint8_t> fileBytes(const std::string &name) {
    auto it = kernel().files.find(name);
    return it == kernel().files.end() ? std::vector<uint8_t>{} : it->second;
}

std::string fileText(const std::string &name) {
    std::vector<uint8_t> bytes = fileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

// nth counts from the last reset, not from this line: after three reads, a rule for read 2 no
// longer strikes.
void failNth(Call call, int nth, Fault fault) { kernel().faults.push_back({call, nth, 0, fault}); }

// Indices start at 0, so failIndex(callCount()) strikes the next recorded call.
void failIndex(size_t index, Fault fault) {
    kernel().faults.push_back({std::nullopt, 0, index, fault});
}

void clearFaults() { kernel().faults.clear(); }

void limitReads(int32_t most) { kernel().readLimit = most; }

void limitAllocations(int64_t most) { kernel().allocationLimit = most; }

// A reference to the live list, which grows with later calls and is emptied by reset; callsOf
// returns a copy.
const std::vector<CallRecord> &calls() { return kernel().records; }

std::vector<CallRecord> callsOf(Call call) {
    std::vector<CallRecord> out;
    for (const CallRecord &r : kernel().records) {
        if (r.call == call) out.push_back(r);
    }
    return out;
}

size_t callCount() { return kernel().records.size(); }

int liveBlocks() { return static_cast<int>(kernel().blocks.size()); }
int openFiles() { return static_cast<int>(kernel().open.size()); }
int livePalettes() { return static_cast<int>(kernel().palettes.size()); }
int badFrees() { return kernel().badFrees; }
std::vector<int64_t> freedSizes() { return kernel().freedSizes; }

std::vector<KernelColor> paletteEntries(FltPaletteHandle palette) {
    auto it = kernel().palettes.find(palette);
    return it == kernel().palettes.end() ? std::vector<KernelColor>{} : it->second;
}

// Leaves no record and meets no fault, so a test can prepare a palette without shifting the call
// indices.
FltPaletteHandle makePalette(const std::vector<KernelColor> &entries) {
    FltPaletteHandle handle = kernel().nextPalette++;
    kernel().palettes[handle] = entries;
    return handle;
}

}  // namespace testkernel

using namespace testkernel;

extern "C" {

int32_t kernelOpenFile(const char *path, int32_t flags, int32_t /*permission*/) {
    const std::optional<Fault> fault = enter(Call::Open);
    Kernel &k = kernel();
    // Either kind of fault fails an open. The null check has to come before path is used as a map
    // key.
    if (fault || path == nullptr) return record(Call::Open, 0, flags, int32_t{-1});
    const bool writable = (flags & KERNEL_OPEN_READ_WRITE) != 0;
    const bool exists = k.files.count(path) != 0;
    if (!exists && (flags & KERNEL_OPEN_CREATE) == 0)
        return record(Call::Open, 0, flags, int32_t{-1});
    // Indexing creates the entry for a new file, and clear empties an existing one that is to be
    // truncated.
    if (!exists || (flags & KERNEL_OPEN_TRUNCATE) != 0) k.files[path].clear();
    const int32_t handle = k.nextHandle++;
    k.open[handle] = OpenFile{path, 0, writable};
    return record(Call::Open, handle, flags, handle);
}

int32_t kernelCloseFile(int32_t file) {
    // The fault is ignored, so a close cannot be made to fail, but the call still counts towards
    // the rules.
    enter(Call::Close);
    const bool known = kernel().open.erase(file) != 0;
    return record(Call::Close, file, 0, known ? int32_t{1} : int32_t{-1});
}

int32_t kernelReadFile(int32_t file, void *buffer, int32_t count) {
    const std::optional<Fault> fault = enter(Call::Read);
    OpenFile *f = findOpen(file);
    if (fault == Fault::Fail || f == nullptr || count < 0)
        return record(Call::Read, file, count, int32_t{-1});
    const std::vector<uint8_t> &bytes = kernel().files[f->name];
    // The smallest bound wins. With 10 bytes, position 8 and 6 asked for, Fault::Short leaves 5, a
    // read limit of 4 leaves 4, and the 2 bytes remaining are what is returned.
    int64_t want = shortened(count, fault);
    if (kernel().readLimit > 0) want = std::min<int64_t>(want, kernel().readLimit);
    // A seek may have gone past the end; the clamp turns that into a read of 0 bytes.
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - f->position);
    const int64_t got = std::min(want, left);
    if (got > 0) std::memcpy(buffer, bytes.data() + f->position, static_cast<size_t>(got));
    f->position += got;
    return record(Call::Read, file, count, static_cast<int32_t>(got));
}

int32_t kernelWriteFile(int32_t file, const void *buffer, int32_t count) {
    const std::optional<Fault> fault = enter(Call::Write);
    OpenFile *f = findOpen(file);
    if (fault == Fault::Fail || f == nullptr || !f->writable || count < 0) {
        return record(Call::Write, file, count, int32_t{-1});
    }
    const int32_t done = shortened(count, fault);
    std::vector<uint8_t> &bytes = kernel().files[f->name];
    const auto end = static_cast<size_t>(f->position + done);
    // Writing past the end fills the gap with zeros: 3 bytes at position 5 of a 2-byte file make
    // it 8 bytes long.
    if (bytes.size() < end) bytes.resize(end);
    if (done > 0) std::memcpy(bytes.data() + f->position, buffer, static_cast<size_t>(done));
    f->position += done;
    return record(Call::Write, file, count, done);
}

int32_t kernelSeekFile(int32_t file, int32_t offset, int32_t origin) {
    const std::optional<Fault> fault = enter(Call::Seek);
    OpenFile *f = findOpen(file);
    const bool fromEnd = origin == KERNEL_SEEK_END;
    if (fault || f == nullptr || (origin != KERNEL_SEEK_START && !fromEnd)) {
        return record(Call::Seek, file, offset, int32_t{-1});
    }
    const int64_t base = fromEnd ? static_cast<int64_t>(kernel().files[f->name].size()) : 0;
    const int64_t target = base + offset;
    // A target past the end of the file is accepted, but it must fit the int32_t that is returned.
    if (target < 0 || target > std::numeric_limits<int32_t>::max())
        return record(Call::Seek, file, offset, int32_t{-1});
    f->position = target;
    return record(Call::Seek, file, offset, static_cast<int32_t>(target));
}

void *kernelAlloc(uint32_t size) {
    const std::optional<Fault> fault = enter(Call::Alloc);
    const int64_t limit = kernel().allocationLimit;
    if (fault || (limit > 0 && size > limit)) {
        return record(Call::Alloc, 0, size, static_cast<void *>(nullptr));
    }
    // A request for 0 bytes still gets a real block, so null means failure only. The size kept for
    // it is the 0 that was asked for.
    void *block = std::malloc(size == 0 ? 1 : size);
    // Garbage, so that code relying on the contents of a fresh block shows it.
    if (block != nullptr) std::memset(block, 0xA5, size == 0 ? 1 : size);
    if (block != nullptr) kernel().blocks.insert(block);
    if (block != nullptr) kernel().blockSizes[block] = size;
    return record(Call::Alloc, 0, size, block);
}

void kernelFree(void *block) {
    enter(Call::Free);
    // Recorded by hand, as there is no result to pass through; the last field tells whether the
    // pointer was non-null.
    kernel().records.push_back({Call::Free, 0, 0, block != nullptr ? 1 : 0});
    if (block == nullptr) return;
    // An address not held is counted and never reaches std::free, so the test goes on and can
    // check badFrees. Freeing null is recorded but not counted as bad.
    if (kernel().blocks.erase(block) == 0) {
        ++kernel().badFrees;
        return;
    }
    kernel().freedSizes.push_back(kernel().blockSizes[block]);
    kernel().blockSizes.erase(block);
    std::free(block);
}

FltPaletteHandle kernelCreatePalette(const KernelColor *entries, int32_t count) {
    const std::optional<Fault> fault = enter(Call::CreatePalette);
    // A null pointer is accepted with a count of 0, which makes an empty palette.
    if (fault || count < 0 || (entries == nullptr && count > 0)) {
        return record(Call::CreatePalette, 0, count, FltPaletteHandle{0});
    }
    const FltPaletteHandle handle = makePalette(std::vector<KernelColor>(entries, entries + count));
    return record(Call::CreatePalette, 0, count, handle);
}

int32_t kernelGetBitmapColors(const FltBitmap *bitmap, int32_t first, int32_t count,
                              KernelColor *entries) {
    const std::optional<Fault> fault = enter(Call::GetBitmapColors);
    if (fault || bitmap == nullptr) return record(Call::GetBitmapColors, 0, count, int32_t{-3});
    auto it = kernel().palettes.find(bitmap->palette);
    // All or nothing: 10 entries from 250 of a 256-entry palette fail with -3. The sum is taken in
    // 64 bits so that it cannot overflow.
    if (it == kernel().palettes.end() || first < 0 || count < 0 ||
        static_cast<int64_t>(first) + count > static_cast<int64_t>(it->second.size())) {
        return record(Call::GetBitmapColors, 0, count, int32_t{-3});
    }
    std::copy_n(it->second.begin() + first, count, entries);
    return record(Call::GetBitmapColors, 0, count, int32_t{1});
}

// This and the functions below neither count nor record, so they cannot be made to fail and do not
// shift the indices that failIndex uses.
int32_t kernelPaletteSize(FltPaletteHandle palette) {
    auto it = kernel().palettes.find(palette);
    return it == kernel().palettes.end() ? -1 : static_cast<int32_t>(it->second.size());
}

int32_t kernelReadPalette(FltPaletteHandle palette, int32_t first, int32_t count,
                          KernelColor *entries) {
    auto it = kernel().palettes.find(palette);
    if (it == kernel().palettes.end() || first < 0 || count < 0) return -1;
    const int32_t size = static_cast<int32_t>(it->second.size());
    // Cuts the request to what is there, unlike kernelGetBitmapColors: 10 entries from 250 of 256
    // copy 6 and return 6.
    const int32_t n = std::max(0, std::min(count, size - first));
    std::copy_n(it->second.begin() + first, n, entries);
    return n;
}

void kernelReleasePalette(FltPaletteHandle palette) { kernel().palettes.erase(palette); }

int64_t kernelBlockSize(const void *block) {
    auto it = kernel().blockSizes.find(const_cast<void *>(block));
    return it == kernel().blockSizes.end() ? -1 : it->second;
}

}  // extern "C"
