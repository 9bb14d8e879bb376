// SHA-256 through Windows' own CNG (bcrypt).
#include "tools/pnmhost/support/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>

namespace pnmhost {
namespace {

constexpr ULONG kDigestSize = 32;

// Opened once and kept for the life of the process; null when CNG has no SHA-256.
BCRYPT_ALG_HANDLE algorithm() {
    static const BCRYPT_ALG_HANDLE opened = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const NTSTATUS status =
            BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return BCRYPT_SUCCESS(status) ? handle : nullptr;
    }();
    return opened;
}

BCRYPT_HASH_HANDLE hashOf(void *context) { return static_cast<BCRYPT_HASH_HANDLE>(context); }

}  // namespace

Sha256::~Sha256() {
    if (context_ != nullptr) BCryptDestroyHash(hashOf(context_));
}

bool Sha256::started() {
    if (!tried_) {
        tried_ = true;
        BCRYPT_HASH_HANDLE hash = nullptr;
        // The hash object's memory is CNG's own when none is passed.
        if (algorithm() != nullptr &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm(), &hash, nullptr, 0, nullptr, 0, 0))) {
            context_ = hash;
        }
    }
    return context_ != nullptr;
}

void Sha256::add(const std::vector<uint8_t> &bytes) {
    // A vector's size may exceed what one call takes; the samples go in pieces of at most 1 GB.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < bytes.size() && started(); done += kPiece) {
        const std::size_t size = bytes.size() - done < kPiece ? bytes.size() - done : kPiece;
        auto *piece = const_cast<PUCHAR>(bytes.data() + done);
        if (!BCRYPT_SUCCESS(BCryptHashData(hashOf(context_), piece, static_cast<ULONG>(size), 0))) {
            BCryptDestroyHash(hashOf(context_));
            context_ = nullptr;
        }
    }
}

std::string Sha256::hex() {
    UCHAR digest[kDigestSize];
    if (!started() || !BCRYPT_SUCCESS(BCryptFinishHash(hashOf(context_), digest, kDigestSize, 0))) {
        return "";
    }
    std::string text;
    char pair[3];
    for (const UCHAR byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}  // namespace pnmhost
