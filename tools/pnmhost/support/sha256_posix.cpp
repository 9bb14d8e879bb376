// SHA-256 through OpenSSL's libcrypto, loaded on the first use. Its SHA256_ calls work in a context
// that the caller holds and take no memory; EVP's would build OpenSSL's library context on the
// first fetch, which OpenSSL 3.0 does not survive an allocation failing in (a null lock, then
// SIGSEGV).
#include "tools/pnmhost/support/sha256.h"

#include <dlfcn.h>
// The SHA256_ calls are deprecated in favour of EVP, not going: they stay in libcrypto.so.3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <cstdio>
#include <new>

namespace pnmhost {
namespace {

#define PNMHOST_STRINGIFY(x) #x
// The extra macro level lets the version macro expand before # quotes it: a version of 3 gives
// "libcrypto.so.3", not the macro's name.
#define PNMHOST_SONAME(version) "libcrypto.so." PNMHOST_STRINGIFY(version)

// The functions this file uses, looked up in the libcrypto that the headers belong to.
struct Crypto {
    decltype(&SHA256_Init) init = nullptr;
    decltype(&SHA256_Update) update = nullptr;
    decltype(&SHA256_Final) final = nullptr;

    bool loaded() const { return init && update && final; }
};

template <typename Function>
void lookUp(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// Loaded once and kept for the life of the process.
const Crypto &crypto() {
    static const Crypto loaded = [] {
        Crypto functions;
        void *library = dlopen(PNMHOST_SONAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return functions;
        lookUp(library, "SHA256_Init", functions.init);
        lookUp(library, "SHA256_Update", functions.update);
        lookUp(library, "SHA256_Final", functions.final);
        return functions;
    }();
    return loaded;
}

SHA256_CTX *contextOf(void *context) { return static_cast<SHA256_CTX *>(context); }

void release(void *&context) {
    delete contextOf(context);
    context = nullptr;
}

}  // namespace

Sha256::~Sha256() { release(context_); }

bool Sha256::started() {
    if (!tried_) {
        tried_ = true;
        const Crypto &c = crypto();
        if (!c.loaded()) return false;
        context_ = new (std::nothrow) SHA256_CTX;
        if (context_ != nullptr && c.init(contextOf(context_)) != 1) release(context_);
    }
    return context_ != nullptr;
}

void Sha256::add(const std::vector<uint8_t> &bytes) {
    if (started() && crypto().update(contextOf(context_), bytes.data(), bytes.size()) != 1) {
        release(context_);
    }
}

std::string Sha256::hex() {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (!started() || crypto().final(digest, contextOf(context_)) != 1) return "";
    std::string text;
    char pair[3];
    for (const unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}  // namespace pnmhost
