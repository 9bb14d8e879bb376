// The files a command reads, by the names the module opens: "-" is standard input, and a named
// input that is a stream (a FIFO, a device) is read once, like standard input; each is spooled
// the first time it is named and read from the same copy after that.
#ifndef PNMHOST_INPUT_FILES_H
#define PNMHOST_INPUT_FILES_H

#include <map>
#include <memory>
#include <string>

#include "tools/pnmhost/files/std_streams.h"

namespace pnmhost {

// The name that stands for standard input or output on the command line.
inline bool isStandardStream(const std::string &given) { return given == "-"; }

// How messages name a file: "stdin" or "stdout" for "-", as netpbm does.
std::string shownName(const std::string &given, bool output = false);

class InputFiles {
public:
    // need says how much of a stream the command reads.
    explicit InputFiles(StreamNeed need) : need_(need) {}

    // The name the module opens for given; null with the reason when a stream could not be
    // spooled.
    const std::string *open(const std::string &given, std::string &error);

private:
    StreamNeed need_;
    std::map<std::string, std::unique_ptr<SpoolFile>> spooled_;
};

}  // namespace pnmhost

#endif
