// Where a command's output goes, and the one place that keeps it safe. OUT is written as a new
// file beside it that takes its place only on commit (output_file.h), so a failure leaves OUT as
// it was; a device or a pipe given as OUT is written where it is, as a shell redirect would.
// "-" is standard output: through a spool copied out on commit when the module writes (it seeks
// back to finish its header), as the rows come when pnmhost writes them in order itself.
#ifndef PNMHOST_DESTINATION_H
#define PNMHOST_DESTINATION_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/pnmhost/files/output_file.h"
#include "tools/pnmhost/files/std_streams.h"

namespace pnmhost {

// Who writes the output, which decides how standard output is reached.
enum class Writer {
    Module,   // the module, which opens path() itself and may seek in it
    InOrder,  // pnmhost, front to back through stream()
};

// Whether a new file and its folder reach the disk before the command ends, so that a power
// loss leaves the old file or the new one, whole.
enum class Sync {
    None,
    Flush,
};

class Destination {
public:
    explicit Destination(Sync sync = Sync::None) : sync_(sync) {}
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;
    // Closes the stream and removes a new file that was not committed.
    ~Destination();

    // given is OUT as the command line names it. False with the system's reason when the new file
    // cannot be made; for standard output's spool, with the whole line, since no name was given.
    bool open(const std::string &given, Writer writer, std::string &error);
    // The name to write to: the new file, the device or pipe itself, or the spool.
    const std::string &path() const { return path_; }
    // For Writer::InOrder: the stream to write to.
    std::FILE *stream() const { return stream_; }
    // Writes out and closes the stream; false with the system's reason when any write failed.
    bool closeStream(std::string &error);
    // Whether OUT is written where it is and refuses to seek (a pipe, a terminal), as the
    // module's save needs.
    bool cannotSeek() const;
    // A new file's bytes that the writer will surely write, which the file system may set aside
    // at once (output_file.h); nothing for a device, a pipe or standard output.
    void reserve(int64_t bytes);
    // Puts what was written in OUT's place, or copies the spool to standard output; with
    // Sync::Flush, a new file's bytes reach the disk first and its folder's entry after. False
    // with the whole line that says what went wrong.
    bool commit(std::string &error);

private:
    enum class Kind {
        NewFile,         // renamed over OUT on commit
        InPlace,         // a device or a pipe given as OUT
        Spool,           // standard output, copied out on commit
        StandardOutput,  // standard output itself
    };
    Sync sync_;
    Kind kind_ = Kind::NewFile;
    std::string given_, path_;
    OutputFile file_;
    SpoolFile spool_;
    std::FILE *stream_ = nullptr;
};

}  // namespace pnmhost

#endif
