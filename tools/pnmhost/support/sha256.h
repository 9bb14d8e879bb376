// SHA-256 of the decoded samples: OpenSSL's libcrypto, or Windows' own CNG.
#ifndef PNMHOST_SHA256_H
#define PNMHOST_SHA256_H

#include <cstdint>
#include <string>
#include <vector>

namespace pnmhost {

// The system's digest is set up on the first use: loading libcrypto costs more than decoding a
// 16 MB file, and most runs compute no digest.
class Sha256 {
public:
    Sha256() = default;
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    ~Sha256();

    void add(const std::vector<uint8_t> &bytes);
    // The digest in hex; empty when the digest could not be set up or failed somewhere.
    std::string hex();

private:
    bool started();

    bool tried_ = false;
    void *context_ = nullptr;
};

}  // namespace pnmhost

#endif
