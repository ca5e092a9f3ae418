// Digest through Nettle's SHA-256 (the one file that knows it): a small library, quick to load,
// where a general cryptographic library would add to the start-up of every run.
#include "digest.h"

#include <nettle/sha2.h>

#include <cstdint>

struct Digest::State {
    sha256_ctx ctx;
};

Digest::Digest() : state(std::make_unique<State>()) { sha256_init(&state->ctx); }

Digest::~Digest() = default;

void Digest::add(std::string_view text) {
    sha256_update(&state->ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
}

std::string Digest::hex() {
    std::uint8_t bytes[SHA256_DIGEST_SIZE];
    sha256_digest(&state->ctx, SHA256_DIGEST_SIZE, bytes);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string sha256(std::string_view text) {
    Digest d;
    d.add(text);
    return d.hex();
}
