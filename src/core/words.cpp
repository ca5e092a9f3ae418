// Helpers on statement words: the bounded accessor, case-free comparisons and number reading.
// numval ends the run when a number the fit would compute with reads as infinity or not-a-number.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "reader.h"

const std::string& word(const Reader& rd, int i) {
    static const std::string empty;
    if (i < 1 || i >= static_cast<int>(rd.words.size())) return empty;
    return rd.words[i];
}

static char up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool sameword(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (up(a[i]) != up(b[i])) return false;
    return i == a.size() && !b[i];
}

bool startsword(const std::string& a, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= a.size() || up(a[i]) != up(prefix[i])) return false;
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) c = up(c);
    return text;
}

int intval(const std::string& text) {
    // strtol skips leading blanks and reads sign and digits; out-of-range values saturate.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double realval(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

double numval(const Reader& rd, Report& rep, const std::string& text) {
    double v = realval(text);
    if (!std::isfinite(v)) runerror(rep, "number " + text + " is not finite in: " + rd.lststr);
    return v;
}
