// SHA-256 through OpenSSL's libcrypto, loaded on the first use.
#include "tools/pnmhost/support/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstdio>

namespace pnmhost {
namespace {

#define PNMHOST_STRINGIFY(x) #x
// The extra macro level lets the version macro expand before # quotes it: a version of 3 gives
// "libcrypto.so.3", not the macro's name.
#define PNMHOST_SONAME(version) "libcrypto.so." PNMHOST_STRINGIFY(version)

// The functions this file uses, looked up in the libcrypto that the headers belong to.
struct Crypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;

    // One missing symbol rules out the whole table, so callers need no check per function.
    bool loaded() const { return newContext && freeContext && sha256 && init && update && final; }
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
        // All pointers are still null here, so loaded() is false and hex() ends up returning an
        // empty string.
        if (library == nullptr) return functions;
        lookUp(library, "EVP_MD_CTX_new", functions.newContext);
        lookUp(library, "EVP_MD_CTX_free", functions.freeContext);
        lookUp(library, "EVP_sha256", functions.sha256);
        lookUp(library, "EVP_DigestInit_ex", functions.init);
        lookUp(library, "EVP_DigestUpdate", functions.update);
        lookUp(library, "EVP_DigestFinal_ex", functions.final);
        return functions;
    }();
    return loaded;
}

EVP_MD_CTX *contextOf(void *context) { return static_cast<EVP_MD_CTX *>(context); }

}  // namespace

Sha256::~Sha256() {
    // A non-null context_ implies that loaded() held, so freeContext can be called.
    if (context_ != nullptr) crypto().freeContext(contextOf(context_));
}

bool Sha256::started() {
    if (!tried_) {
        // Set before the attempt, so a failed setup is not tried again and context_ stays null.
        tried_ = true;
        const Crypto &c = crypto();
        if (!c.loaded()) return false;
        context_ = c.newContext();
        if (context_ != nullptr && c.init(contextOf(context_), c.sha256(), nullptr) != 1) {
            c.freeContext(contextOf(context_));
            context_ = nullptr;
        }
    }
    return context_ != nullptr;
}

void Sha256::add(const std::vector<uint8_t> &bytes) {
    // A failed update drops the context while tried_ stays true: later add() calls do nothing and
    // hex() returns an empty string, never a digest of partial data.
    if (started() && crypto().update(contextOf(context_), bytes.data(), bytes.size()) != 1) {
        crypto().freeContext(contextOf(context_));
        context_ = nullptr;
    }
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // started() also runs here, so with no add() at all the result is the digest of empty input.
    // Finalising ends the context, so add() must not follow.
    if (!started() || crypto().final(contextOf(context_), digest, &size) != 1) return "";
    std::string text;
    // Two hex digits and the terminating null; byte 10 becomes "0a".
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace pnmhost
