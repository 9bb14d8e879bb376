// A folder of a test's own under the system's temporary folder, removed with its contents.
#ifndef PNMFILTER_TESTS_SUPPORT_TEMP_DIR_H
#define PNMFILTER_TESTS_SUPPORT_TEMP_DIR_H

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

class TempDir {
public:
    // A random name made with create_directory, which fails on one that exists: mkdtemp is POSIX.
    explicit TempDir(const std::string &prefix = "pnmfilter_test") {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() / (prefix + "." + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

#endif
