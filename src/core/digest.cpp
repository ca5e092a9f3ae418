// Digest through OpenSSL's EVP interface (the one file that knows it).
#include "digest.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Digest::State {
    EVP_MD_CTX* ctx = nullptr;
    std::string buffer;  // small pieces gathered, so that the digest is fed in large blocks
    void flush() {
        if (EVP_DigestUpdate(ctx, buffer.data(), buffer.size()) != 1) throw std::runtime_error("SHA-256 failed");
        buffer.clear();
    }
};

Digest::Digest() : state(std::make_unique<State>()) {
    state->ctx = EVP_MD_CTX_new();
    if (!state->ctx || EVP_DigestInit_ex(state->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Digest::~Digest() { EVP_MD_CTX_free(state->ctx); }

void Digest::add(std::string_view text) {
    state->buffer.append(text);
    if (state->buffer.size() >= 65536) state->flush();
}

std::string Digest::hex() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    state->flush();
    if (EVP_DigestFinal_ex(state->ctx, bytes, &size) != 1) throw std::runtime_error("SHA-256 failed");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string sha256(std::string_view text) {
    Digest d;
    d.add(text);
    return d.hex();
}
