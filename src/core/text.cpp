// Helpers on words of text: case-free comparisons, number reading, and the nearest known word to a
// typing slip.
#include "text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The cast matters: toupper is undefined for a negative char other than EOF, which bytes above 127
// can be where char is signed.
char up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

bool sameword(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (up(a[i]) != up(b[i])) return false;
    // The loop stops at the shorter word's end, so both must end here: "PROC" against "PRO" stops
    // at i = 3 and fails.
    return i == a.size() && !b[i];
}

// A text shorter than the prefix fails, and an empty prefix matches any text.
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

// Text that starts with no number gives 0 and trailing characters are ignored, so "12abc" gives
// 12; inttoken is the strict form.
int intval(const std::string& text) {
    // strtol skips leading blanks and reads sign and digits; out-of-range values saturate.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double realval(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The whole text must be a decimal number: ".5", "5." and "1e3" pass, while ".", "1e" and "5x"
// fail. On false, value is left untouched.
bool realtoken(const std::string& text, double& value) {
    std::size_t at = 0, n = text.size();
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    // Counts digits on both sides of the point, so either side may be empty but not both.
    std::size_t digits = 0;
    while (at < n && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    if (at < n && text[at] == '.') {
        ++at;
        while (at < n && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < n && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent = 0;
        while (at < n && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
        if (exponent == 0) return false;
    }
    if (at != n) return false;
    // Converted only after the check above, since strtod alone would also take leading blanks,
    // hexadecimal, "inf" and "nan".
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool inttoken(const std::string& text, int& value) {
    double v = 0.0;
    // The range is tested before the cast, which would be undefined for a value outside int. "1e3"
    // gives 1000; "2.5" and "1e999" are refused.
    if (!realtoken(text, v) || !(v >= INT_MIN && v <= INT_MAX) || v != std::floor(v)) return false;
    value = static_cast<int>(v);
    return true;
}

// Returns the first word in known's order that is exactly one edit away, ignoring case. An exact
// match has distance 0 and is not returned.
std::string closest(const std::string& text, const std::vector<std::string>& known) {
    // Optimal string alignment distance, stopped at 1.
    auto distance = [](const std::string& a, const std::string& b) {
        const std::size_t n = a.size(), m = b.size();
        // d[i][j] is the distance between the first i characters of a and the first j of b.
        std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
        for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
        for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
        for (std::size_t i = 1; i <= n; ++i)
            for (std::size_t j = 1; j <= m; ++j) {
                int cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two swapped neighbours count as one edit: for "PORC" and "PROC", d[3][3] becomes
                // d[1][1] + 1 = 1, where substitutions alone would give 2.
                if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[n][m];
    };
    for (const std::string& k : known)
        if (distance(text, k) == 1) return k;
    return "";
}

