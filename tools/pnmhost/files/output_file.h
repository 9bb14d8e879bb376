// A file that pnmhost writes: under a new name beside its destination, put in the destination's
// place only once it is complete, so that a failed write never leaves a partial file behind nor
// loses the file that was there. The destination may be the very file being read. An
// interruption leaves nothing behind either: on Linux the new file has no name at all until it
// takes its place, elsewhere (or where a file system refuses that) the interruption removes it.
// A replaced file's owner and group stay, and its mode without the set-user-ID and set-group-ID
// bits; a symbolic link stays, and the file it names, existing or not, is the one written. A
// destination that the caller could not open for writing is refused, as a shell redirect would
// refuse it. A replaced file that has other hard links loses this one: they keep the old bytes.
#ifndef PNMHOST_OUTPUT_FILE_H
#define PNMHOST_OUTPUT_FILE_H

#include <cstdint>
#include <string>

namespace pnmhost {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Removes the new file unless it was committed.
    ~OutputFile();

    // Creates the new file beside destination. False, with the system's reason, when it cannot or
    // may not. A destination that exists and is no regular file (a device, a pipe) is written
    // directly.
    bool create(const std::string &destination, std::string &error);
    // The name to write to.
    const std::string &name() const { return name_; }
    // Whether the destination is written in place, with no new file.
    bool direct() const { return direct_; }
    // Puts the new file, once written, in the destination's place; for a new file only, since a
    // direct destination has nothing to put. False, with the system's reason.
    bool commit(std::string &error);
    // Before commit: the new file's bytes reach the disk. False, with the system's reason.
    bool flushData(std::string &error);
    // After commit: the folder's new entry reaches the disk. False, with the system's reason.
    bool flushFolder(std::string &error);
    // Before the writes: the file system may set aside the bytes the new file will surely hold,
    // at once rather than block by block as they come. Only a hint: a file system that cannot
    // leaves the file as it was, and any lack of room shows in the writes as it would have.
    void reserve(int64_t bytes);

private:
    std::string destination_, name_;
    std::string temporary_;  // the new file's own name, once it has one
    intptr_t handle_ = -1;   // the platform's handle of the new file, held until it is in place
    intptr_t folder_ = -1;   // POSIX: the destination's folder, opened once
    bool direct_ = false;
    bool pending_ = false;  // a new file exists under temporary_ and is not yet in place
    // The replaced file's owner, group and mode, for POSIX.
    int64_t owner_ = -1, group_ = -1;
    uint32_t mode_ = 0;
};

// Whether the file at name, an existing destination written directly, lets a writer seek in it:
// a pipe, a socket or a terminal does not.
bool seekable(const std::string &name);

}  // namespace pnmhost

#endif
