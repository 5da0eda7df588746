// SHA-256 through the system's cryptography API, which uses the processor's SHA
// instructions where it has them.
#include "trust.h"

#include "common.h"
#include "hex.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace zorva {

// Copying is deleted because two copies would release the same handles twice.
struct Sha256::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Also runs when the Sha256 constructor throws, since `state` is built by then; the null
    // checks cover a start that failed half way. The hash goes before the provider it was created
    // from.
    ~State() {
        if (hash)
            (void)BCryptDestroyHash(hash);
        if (algorithm)
            (void)BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state(std::make_unique<State>()) {
    if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0) < 0)
        throw Failure("Unable to start a SHA-256 digest");
}

Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
    // BCryptHashData takes a non-const pointer, though it only reads the bytes.
    auto* next = static_cast<unsigned char*>(const_cast<void*>(bytes));
    while (size > 0) {
        // The length parameter is a 32-bit ULONG, so larger input goes in pieces of at most 1 GiB:
        // 2.5 GiB becomes 1, 1 and 0.5.
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        if (BCryptHashData(state->hash, next, piece, 0) < 0)
            throw Failure("Unable to compute a SHA-256 digest");
        next += piece;
        size -= piece;
    }
}

std::string Sha256::finishHex() {
    unsigned char digest[32];
    if (BCryptFinishHash(state->hash, digest, sizeof digest, 0) < 0)
        throw Failure("Unable to compute a SHA-256 digest");
    return hexOf(digest, sizeof digest);
}

} // namespace zorva
