// Standard input and output for the module, which opens its input by name and reads it twice,
// and seeks back in its output to finish the header: neither works on a pipe, so both pass
// through a temporary file that the module opens by name. So does an input named on the command
// line that is a stream rather than a file (a FIFO, a device).
#ifndef PNMHOST_STD_STREAMS_H
#define PNMHOST_STD_STREAMS_H

#include <cstdint>
#include <string>

#include "tools/pnmhost/files/stream_spool.h"

namespace pnmhost {

// A temporary file that no one else sees and that is gone with this object.
class SpoolFile {
public:
    SpoolFile() = default;
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;
    ~SpoolFile();

    // Makes the file, empty; false with the reason.
    bool create(std::string &error);
    // Makes standard input a file the module can open by name: as much of it as need asks
    // copied into this file, unless it is a regular file that can be opened again from its start
    // as it is.
    bool takeStandardInput(StreamNeed need, std::string &error);
    // The same for a stream that openStream opened, which this closes; shown names it in errors.
    bool takeStream(intptr_t stream, const std::string &shown, StreamNeed need, std::string &error);
    // Copies the whole file, as it is now, to standard output.
    bool copyToStandardOutput(std::string &error);
    // The name that opens this file, for the module.
    const std::string &name() const { return name_; }

private:
    intptr_t handle_ = -1;  // the platform's handle of the open file
    std::string name_;
};

// A named input that is a stream (a FIFO, a device), opened for reading once, as a reader of
// a stream opens it; -1 for a regular file or a folder, which the module opens itself, and for a
// name that does not open, which the module then reports.
intptr_t openStream(const std::string &path);

}  // namespace pnmhost

#endif
