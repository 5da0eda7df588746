// SHA-256 through OpenSSL, whose implementation uses the processor's SHA instructions:
// the digest has to keep up with a download over a fast link.
#include "trust.h"

#include "common.h"
#include "hex.h"

#include <openssl/evp.h>

namespace zorva {

struct Sha256::State {
    struct ContextFree {
        void operator()(EVP_MD_CTX* owned) const noexcept { EVP_MD_CTX_free(owned); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state(std::make_unique<State>()) {
    if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1)
        throw Failure("Unable to start a SHA-256 digest");
}

Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
    if (EVP_DigestUpdate(state->context.get(), bytes, size) != 1)
        throw Failure("Unable to compute a SHA-256 digest");
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->context.get(), digest, &length) != 1)
        throw Failure("Unable to compute a SHA-256 digest");
    return hexOf(digest, length);
}

} // namespace zorva
