// Standard input and output for the module, which opens its input by name and reads it twice,
// and seeks back in its output to finish the header: neither works on a pipe, so both pass
// through a temporary file that the module opens by name.
#ifndef PNMHOST_STD_STREAMS_H
#define PNMHOST_STD_STREAMS_H

#include <cstdint>
#include <string>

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
    // Makes standard input a file the module can open by name: copied into this file, unless it
    // is a regular file that can be opened again from its start as it is.
    bool takeStandardInput(std::string &error);
    // Copies the whole file, as it is now, to standard output.
    bool copyToStandardOutput(std::string &error);
    // The name that opens this file, for the module.
    const std::string &name() const { return name_; }

private:
    intptr_t handle_ = -1;  // the platform's handle of the open file
    std::string name_;
};

// Standard output for bytes, not text; false with the reason.
bool binaryStandardOutput(std::string &error);

}  // namespace pnmhost

#endif
