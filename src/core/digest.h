// Digest: SHA-256 of bytes fed in pieces, as lower-case hexadecimal. It names what a run read (its
// script, its data) so that the parts of a sharded run can be shown to belong to one run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    // add: the bytes of text, after those added before.
    void add(std::string_view text);
    // Values by their bytes (a double's bits, an int's), so that equal data digest alike.
    template <class T>
    void addvalue(const T& v) {
        add(std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
    }
    // hex: the digest of everything added, 64 hexadecimal digits; the digest is spent.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state;
};

// sha256: the digest of text.
std::string sha256(std::string_view text);
