/*
 * Settles in open which of four kinds of output applies, and the later calls act on that kind. An
 * in-order writer uses stream(), then closeStream, then commit, because commit does not flush the
 * stream itself. When the module writes, no stream is opened, so closeStream must not be called.
 */
#include "tools/pnmhost/files/destination.h"

#include <cerrno>
#include <cstring>

#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/files/input_files.h"

namespace pnmhost {

Destination::~Destination() {
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
}

bool Destination::open(const std::string &given, Writer writer, std::string &error) {
    given_ = given;
    if (isStandardStream(given)) {
        if (writer == Writer::InOrder) {
            kind_ = Kind::StandardOutput;
            path_ = given;
            stream_ = stdout;
            return true;
        }
        kind_ = Kind::Spool;
        if (!spool_.create(error)) return false;
        path_ = spool_.name();
        return true;
    }
    if (!file_.create(given, error)) return false;
    // The kind can be told only after create, which settles whether the name is written directly.
    kind_ = file_.direct() ? Kind::InPlace : Kind::NewFile;
    path_ = file_.name();
    if (writer == Writer::Module) return true;
    stream_ = std::fopen(path_.c_str(), "wb");
    if (stream_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool Destination::closeStream(std::string &error) {
    // A full disk often shows only when the last buffer goes out.
    const bool written = std::ferror(stream_) == 0;
    const bool closed = stream_ == stdout ? std::fflush(stream_) == 0 : std::fclose(stream_) == 0;
    // Cleared even when closing failed, so that the destructor does not close the stream a second
    // time.
    stream_ = nullptr;
    if (!written || !closed) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool Destination::cannotSeek() const { return kind_ == Kind::InPlace && !seekable(path_); }

void Destination::reserve(int64_t bytes) {
    if (kind_ == Kind::NewFile) file_.reserve(bytes);
}

bool Destination::commit(std::string &error) {
    if (kind_ == Kind::Spool) return spool_.copyToStandardOutput(error);
    // A device, a pipe or standard output has had every byte already.
    if (kind_ != Kind::NewFile) return true;
    const bool flushing = sync_ == Sync::Flush;
    // The data is flushed before the rename, so the new name never reaches the disk ahead of its
    // bytes.
    if (std::string why; (flushing && !file_.flushData(why)) || !file_.commit(why)) {
        error = printableName(given_) + ": the new file cannot take its place: " + why;
        return false;
    }
    // A failure here returns false although OUT has already been replaced.
    if (std::string why; flushing && !file_.flushFolder(why)) {
        error = printableName(given_) +
                ": the new file took its place, but its folder cannot be "
                "flushed to the disk: " +
                why;
        return false;
    }
    return true;
}

}  // namespace pnmhost
