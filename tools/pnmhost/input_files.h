// The files a command reads, by the names the module opens: "-" is standard input, spooled the
// first time it is named and read from the same copy after that.
#ifndef PNMHOST_INPUT_FILES_H
#define PNMHOST_INPUT_FILES_H

#include <memory>
#include <string>

#include "tools/pnmhost/std_streams.h"

namespace pnmhost {

// The name that stands for standard input or output on the command line.
inline bool isStandardStream(const std::string &given) { return given == "-"; }

// How messages name a file: "stdin" or "stdout" for "-", as netpbm does.
std::string shownName(const std::string &given, bool output = false);

class InputFiles {
public:
    // The name the module opens for given; null with the reason when standard input could not
    // be spooled.
    const std::string *open(const std::string &given, std::string &error);

private:
    std::unique_ptr<SpoolFile> standardInput_;
};

}  // namespace pnmhost

#endif
