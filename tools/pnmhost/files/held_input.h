// An input file held open for the length of a command. Describing it and loading it both open
// the name this gives, which reaches the very file that was opened here, even when another file
// is renamed over its path in between: the two calls then agree on what they read. A file
// written over in place is caught by its size and times, which the load compares.
#ifndef PNMHOST_HELD_INPUT_H
#define PNMHOST_HELD_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pnmhost {

class HeldInput {
public:
    HeldInput() = default;
    HeldInput(const HeldInput &) = delete;
    HeldInput &operator=(const HeldInput &) = delete;
    ~HeldInput();

    // Opens path for reading. A file that cannot be opened is left to the describe, which
    // then fails on the path and says why.
    void hold(const std::string &path);
    // The name under which the held file is opened again.
    const std::string &name() const { return name_; }
    // False once the held file's size or contents have changed since it was held; true for a
    // file that could not be held (the describe has failed on it).
    bool unchanged() const;
    // The held file's size when it was held; negative for a file that could not be held.
    int64_t heldSize() const { return handle_ == -1 ? -1 : held_.size; }
    // Up to count bytes of the held file from offset on, through the handle held rather than
    // its path: how many came, 0 past the end, negative on a failure or for a file not held.
    int64_t readAt(int64_t offset, uint8_t *buffer, size_t count) const;
    // Lets the file go before the command replaces it (Windows replaces no file held open).
    void release();

private:
    // What tells that a file has been written: its size and its times, to the nanosecond.
    struct Stamp {
        int64_t size = 0, modified = 0, changed = 0;
        bool operator==(const Stamp &) const = default;
    };
    bool stampNow(Stamp &stamp) const;

    std::string name_;
    intptr_t handle_ = -1;
    Stamp held_;
};

}  // namespace pnmhost

#endif
