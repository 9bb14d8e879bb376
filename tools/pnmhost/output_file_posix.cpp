#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/pnmhost/output_file.h"

namespace pnmhost {
namespace {

// What a new file gets: the mode of the file it replaces, else what the umask leaves of rw-rw-rw-.
mode_t modeFor(const struct stat *replaced) {
    if (replaced != nullptr) return replaced->st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    if (pending_) std::remove(name_.c_str());
}

bool OutputFile::create(const std::string &destination, std::string &error) {
    // A link stays a link: the file it names is the one replaced.
    std::error_code unresolved;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(destination, unresolved);
    destination_ = unresolved ? destination : resolved.string();
    struct stat existing;
    replaces_ = ::stat(destination_.c_str(), &existing) == 0;
    if (replaces_ && !S_ISREG(existing.st_mode)) {
        direct_ = true;
        name_ = destination_;
        return true;
    }
    // In the same folder, so that the rename that commits it cannot cross file systems.
    const std::filesystem::path path(destination_);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string leaf = ".";
    leaf.append(path.filename().string()).append(".XXXXXX");
    const std::string pattern = (folder / leaf).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    name_ = name.data();
    pending_ = true;
    const bool moded = ::fchmod(fd, modeFor(replaces_ ? &existing : nullptr)) == 0;
    const int chmodError = errno;
    ::close(fd);
    if (!moded) {
        error = std::strerror(chmodError);
        return false;
    }
    return true;
}

void OutputFile::useDirectly(const std::string &destination) {
    destination_ = name_ = destination;
    direct_ = true;
}

bool OutputFile::commit(std::string &error) {
    if (direct_) return true;
    if (::rename(name_.c_str(), destination_.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    pending_ = false;
    return true;
}

}  // namespace pnmhost
