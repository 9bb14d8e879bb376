// Preloaded into pnmhost or another host: from main's start, counts every allocation through
// malloc, calloc, realloc, the aligned allocators and operator new, in every thread, and fails the
// one numbered FAIL_ALLOCATION (1 for the first), as a system out of memory would: null, or
// std::bad_alloc from a throwing new; with FAIL_ALLOCATION_ON set, every one after it too. Once it
// has failed one it creates the file FAIL_ALLOCATION_MARK, so that a sweep knows it went past the
// last allocation when no mark appears. Operator new is replaced outright, on malloc, so that a
// sanitizer's own new (which never throws) is not what the code meets; its blocks go back through
// free.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using Malloc = void *(*)(std::size_t);
using Calloc = void *(*)(std::size_t, std::size_t);
using Realloc = void *(*)(void *, std::size_t);
using Free = void (*)(void *);
using PosixMemalign = int (*)(void **, std::size_t, std::size_t);
using AlignedAlloc = void *(*)(std::size_t, std::size_t);

struct Next {
    Malloc malloc;
    Calloc calloc;
    Realloc realloc;
    Free free;
    PosixMemalign posixMemalign;
    AlignedAlloc alignedAlloc;
    AlignedAlloc memalign;
};

// dlsym may allocate before the real functions are known: those few blocks come from here and
// are never given back.
alignas(std::max_align_t) unsigned char bootstrap[16384];
std::atomic<std::size_t> bootstrapUsed{0};

void *fromBootstrap(std::size_t size) {
    const std::size_t rounded =
        (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const std::size_t at = bootstrapUsed.fetch_add(rounded);
    return at + rounded <= sizeof bootstrap ? bootstrap + at : nullptr;
}

bool inBootstrap(const void *block) {
    const auto *byte = static_cast<const unsigned char *>(block);
    return byte >= bootstrap && byte < bootstrap + sizeof bootstrap;
}

// Not thread_local: a sanitizer's runtime allocates through here while it starts, before such a
// variable can be reached. The look-up happens before any second thread.
std::atomic<bool> lookingUp{false};

const Next *next() {
    static std::atomic<const Next *> found{nullptr};
    static Next functions;
    if (const Next *known = found.load(std::memory_order_acquire)) return known;
    if (lookingUp.exchange(true)) return nullptr;
    functions.malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    functions.calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    functions.realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    functions.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    functions.posixMemalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    functions.alignedAlloc = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
    functions.memalign = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "memalign"));
    found.store(&functions, std::memory_order_release);
    return &functions;
}

std::atomic<bool> armed{false};
// Above 0 while this thread's allocations are not the program's own; initial-exec, so that
// reading it takes no allocation of its own.
__thread int exempt __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<uint64_t> counted{0};
uint64_t failing = 0;    // 0: none
bool failingOn = false;  // every allocation after that one fails as well

void markFailure() {
    const char *mark = std::getenv("FAIL_ALLOCATION_MARK");
    if (mark == nullptr) return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Whether this allocation is the one to fail, or one after it when every later one fails too.
bool failsNow() {
    if (!armed.load(std::memory_order_relaxed) || failing == 0 || exempt > 0) return false;
    const uint64_t number = counted.fetch_add(1) + 1;
    if (number < failing || (number > failing && !failingOn)) return false;
    if (number == failing) markFailure();
    return true;
}

void *failed() {
    errno = ENOMEM;
    return nullptr;
}

using Main = int (*)(int, char **, char **);
Main realMain = nullptr;

int armedMain(int argc, char **argv, char **envp) {
    if (const char *number = std::getenv("FAIL_ALLOCATION")) {
        failing = std::strtoull(number, nullptr, 10);
    }
    failingOn = std::getenv("FAIL_ALLOCATION_ON") != nullptr;
    armed.store(true);
    return realMain(argc, argv, envp);
}

void *newBlock(std::size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void *newAligned(std::size_t size, std::align_val_t alignment) {
    void *block = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    if (posix_memalign(&block, align < sizeof(void *) ? sizeof(void *) : align,
                       size == 0 ? 1 : size) != 0) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

extern "C" {

// Wraps main, so that what the loader and the static constructors take is not counted.
int __libc_start_main(Main main, int argc, char **argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void *stackEnd) {
    using Start = int (*)(Main, int, char **, void (*)(), void (*)(), void (*)(), void *);
    realMain = main;
    const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    return start(armedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// A sanitizer's runtime asks for each new thread's attributes, which allocates, and ends the run
// when that fails: those blocks are the runtime's, not the program's.
int pthread_getattr_np(pthread_t thread, pthread_attr_t *attributes) {
    using GetAttributes = int (*)(pthread_t, pthread_attr_t *);
    static const auto real =
        reinterpret_cast<GetAttributes>(dlsym(RTLD_NEXT, "pthread_getattr_np"));
    ++exempt;
    const int result = real(thread, attributes);
    --exempt;
    return result;
}

void *malloc(std::size_t size) {
    const Next *real = next();
    if (real == nullptr) return fromBootstrap(size);
    return failsNow() ? failed() : real->malloc(size);
}

void *calloc(std::size_t count, std::size_t size) {
    const Next *real = next();
    // Bootstrap memory is static, so it starts zeroed.
    if (real == nullptr)
        return count != 0 && size > SIZE_MAX / count ? nullptr : fromBootstrap(count * size);
    return failsNow() ? failed() : real->calloc(count, size);
}

void *realloc(void *block, std::size_t size) {
    const Next *real = next();
    if (real == nullptr) return nullptr;
    if (failsNow()) return failed();
    if (!inBootstrap(block)) return real->realloc(block, size);
    // A bootstrap block moves to the heap with what it can hold; its size was never noted.
    const auto *from = static_cast<const unsigned char *>(block);
    const std::size_t held = static_cast<std::size_t>(bootstrap + sizeof bootstrap - from);
    void *moved = real->malloc(size);
    if (moved != nullptr) std::memcpy(moved, from, size < held ? size : held);
    return moved;
}

void free(void *block) {
    if (block == nullptr || inBootstrap(block)) return;
    if (const Next *real = next()) real->free(block);
}

int posix_memalign(void **block, std::size_t alignment, std::size_t size) {
    const Next *real = next();
    if (real == nullptr) return ENOMEM;
    return failsNow() ? ENOMEM : real->posixMemalign(block, alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    const Next *real = next();
    if (real == nullptr) return nullptr;
    return failsNow() ? failed() : real->alignedAlloc(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size) {
    const Next *real = next();
    if (real == nullptr) return nullptr;
    return failsNow() ? failed() : real->memalign(alignment, size);
}

}  // extern "C"

void *operator new(std::size_t size) { return newBlock(size); }
void *operator new[](std::size_t size) { return newBlock(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
    return newAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return newAligned(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    try {
        return newAligned(size, alignment);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
    try {
        return newAligned(size, alignment);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(block);
}
