// UTF-8 for text that leaves the program as text of that encoding (figures, JSON): names from a
// script need not be UTF-8 (a Latin-1 script's é is the one byte 0xE9).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// validutf8: text with every byte that does not belong to a well-formed UTF-8 sequence (a lone
// continuation byte, a sequence cut short, an overlong form, a surrogate, a code point above
// U+10FFFF) replaced by U+FFFD; well-formed text comes back unchanged. Linear in the text.
std::string validutf8(const std::string& text);

// charstarts: the byte offsets at which the characters of well-formed UTF-8 text begin, then its
// size.
std::vector<std::size_t> charstarts(const std::string& text);
