// An imaging kernel for the unit tests: files live in memory, every block, open file and palette
// is counted, every call is recorded, and any call can be made to fail.
#ifndef PNMFILTER_TESTS_TEST_KERNEL_H
#define PNMFILTER_TESTS_TEST_KERNEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel.h"

namespace testkernel {

enum class Call {
    Open,
    Close,
    Read,
    Write,
    Seek,
    Alloc,
    Free,
    CreatePalette,
    GetBitmapColors
};

const char *callName(Call call);

struct CallRecord {
    Call call;
    int32_t file;    // the handle, where the call takes one
    int64_t count;   // bytes asked to read or write, seek offset, allocation size, entries
    int64_t result;  // what the call returned (1 or 0 for a pointer result)
};

// How a call that is made to fail fails.
enum class Fault {
    Fail,   // open, seek, read, write: -1; alloc: null; palette: 0; colours: -3
    Short,  // read or write: one byte fewer than asked (0 for a one-byte call)
};

// Forgets every file, palette, fault and record, and frees the blocks still allocated.
void reset();

void addFile(const std::string &name, const std::vector<uint8_t> &bytes);
void addFile(const std::string &name, const std::string &bytes);
bool hasFile(const std::string &name);
std::vector<uint8_t> fileBytes(const std::string &name);
std::string fileText(const std::string &name);

// The nth call (from 1) of that kind fails; the nth call of any kind, for failIndex.
void failNth(Call call, int nth, Fault fault = Fault::Fail);
void failIndex(size_t index, Fault fault = Fault::Fail);
// Forgets the faults asked for that have not struck yet.
void clearFaults();
// Every read returns at most this many bytes (0: no limit), to split reads the way a pipe does.
void limitReads(int32_t most);
// Allocations of more than this many bytes return null (0: no limit), as a kernel with little
// memory would, so that a header may claim rows of any size without this process holding them.
void limitAllocations(int64_t most);

const std::vector<CallRecord> &calls();
std::vector<CallRecord> callsOf(Call call);
size_t callCount();

// What is still held: blocks, open files and palettes that were made and not released.
int liveBlocks();
int openFiles();
int livePalettes();
// kernelFree of an address that kernelAlloc did not hand out, or handed out and freed already.
int badFrees();
// The sizes of the blocks that kernelFree released, in the order of release.
std::vector<int64_t> freedSizes();

// The entries of a palette made by kernelCreatePalette; empty for an unknown handle.
std::vector<KernelColor> paletteEntries(FltPaletteHandle palette);
FltPaletteHandle makePalette(const std::vector<KernelColor> &entries);

}  // namespace testkernel

#endif
