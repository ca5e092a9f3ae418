/*
 * Walks a string byte by byte and tells well-formed UTF-8 sequences from stray bytes. For each
 * position validutf8 asks sequence for a length, then either copies that many bytes or writes the
 * replacement character and moves on. charstarts only looks for bytes that are not continuation
 * bytes and checks nothing else, so it relies on text that is already well formed, such as
 * validutf8's result.
 */
#include "utf8.h"

namespace {

// The length of the well-formed sequence at text[at], 0 when there is none.
std::size_t sequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Tested before a later byte is read: 0xE2 as the last byte needs three bytes and gives 0.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string validutf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = sequence(text, at);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // One byte only, so a good character after a broken lead survives: 0xE9 then "a" gives
            // U+FFFD and "a".
            ++at;
        } else {
            out.append(text, at, n);
            at += n;
        }
    }
    return out;
}

std::vector<std::size_t> charstarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    starts.push_back(text.size());
    return starts;
}
