// Helpers on statement words: the bounded accessor, case-free comparisons, number reading, and the
// nearest known word to a typing slip. numval and wholeval end the run when a word where a number is
// due is not a number in full, quoting the word and the statement.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>

#include "reader.h"

// Index 0, a negative index and one past the end all give the same shared empty string, so callers
// may look ahead without a range check, as unknownoptions does with i + 1 and i + 2. Otherwise the
// reference points into rd.words and holds only while that vector is unchanged.
const std::string& word(const Reader& rd, int i) {
    static const std::string empty;
    if (i < 1 || i >= static_cast<int>(rd.words.size())) return empty;
    return rd.words[i];
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 0x7F are where char is signed.
static char up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool sameword(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (up(a[i]) != up(b[i])) return false;
    // Both must end together; otherwise "DEB" would equal "DEBUG".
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

// Reading stops at the first character that does not fit, so "12abc" gives 12; inttoken is the
// strict form.
int intval(const std::string& text) {
    // strtol skips leading blanks and reads sign and digits; out-of-range values saturate.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double realval(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The form is checked by hand before strtod is called, since strtod alone would also take leading
// blanks, hexadecimal, "inf" and "nan". So ".5", "5." and "-1e3" pass, while ".", "1e" and "5x"
// fail. On failure value is left as it was. A huge exponent such as "1e999" passes and gives
// infinity.
bool realtoken(const std::string& text, double& value) {
    std::size_t at = 0, n = text.size();
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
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
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool inttoken(const std::string& text, int& value) {
    double v = 0.0;
    // The range is tested before the cast, which is undefined for a double that int cannot hold;
    // infinity fails here too. "1e3" gives 1000, "2.5" is refused by the floor test.
    if (!realtoken(text, v) || !(v >= INT_MIN && v <= INT_MAX) || v != std::floor(v)) return false;
    value = static_cast<int>(v);
    return true;
}

namespace {

// A word that begins as a number and goes on with letters: the usual sign of a ";" missing at the
// end of a line, which joins the next line to the word.
std::string hint(const std::string& text) {
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return "";
    // E is left out because it may belong to an exponent: "12PROC" gets the hint, "12e" does not.
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
            return " (a \";\" missing at the end of a line joins the next line to it)";
    return "";
}

// Declared as not returning, so numval and wholeval go on only with a value that was read; this
// depends on runerror ending the run.
[[noreturn]] void notanumber(const Reader& rd, Report& rep, const std::string& text, const std::string& what,
                             const char* kind) {
    const std::string who = what.empty() ? "" : what + ": ";
    if (text.empty()) runerror(rep, who + "no value given in: " + rd.stmt);
    runerror(rep, who + "\"" + text + "\" is not " + kind + hint(text) + " in: " + rd.stmt);
}

}  // namespace

double numval(const Reader& rd, Report& rep, const std::string& text, const std::string& what) {
    double v = 0.0;
    if (!realtoken(text, v)) notanumber(rd, rep, text, what, "a number");
    // realtoken accepts numbers too large for a double, so infinity has to be caught here.
    if (!std::isfinite(v)) runerror(rep, "number " + text + " is not finite in: " + rd.stmt);
    return v;
}

int wholeval(const Reader& rd, Report& rep, const std::string& text, const std::string& what) {
    int v = 0;
    if (!inttoken(text, v)) notanumber(rd, rep, text, what, "a whole number");
    return v;
}

// Returns the first word at distance exactly 1, so the order of known settles ties, and an exact
// match (distance 0) is not returned.
std::string closest(const std::string& text, const std::vector<std::string>& known) {
    // Optimal string alignment distance, stopped at 1.
    auto distance = [](const std::string& a, const std::string& b) {
        const std::size_t n = a.size(), m = b.size();
        // d[i][j] is the number of edits between the first i characters of a and the first j of b.
        std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
        for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
        for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
        for (std::size_t i = 1; i <= n; ++i)
            for (std::size_t j = 1; j <= m; ++j) {
                int cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two swapped neighbours count as one edit: "FORM" against "FROM" gives 1, where
                // two changes would give 2 and no suggestion.
                if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[n][m];
    };
    for (const std::string& k : known)
        if (distance(text, k) == 1) return k;
    return "";
}

// Steps through the words from the third on and warns about each it cannot place, without ending
// the run. How far i moves depends on the kind of word, so that values are not taken for option
// names.
void unknownoptions(const Reader& rd, Report& rep, const std::string& proc, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flags, const std::vector<std::string>& keyed) {
    std::vector<std::string> known = valued;
    known.insert(known.end(), flags.begin(), flags.end());
    known.insert(known.end(), keyed.begin(), keyed.end());
    auto among = [](const std::string& w, const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& k) { return sameword(w, k.c_str()); });
    };
    for (int i = 3; i <= rd.lstwrd;) {
        const std::string& w = word(rd, i);
        // Flags match by prefix, so a longer word beginning with a flag is accepted; valued and
        // keyed names must match whole and are tried first.
        bool isflag = std::any_of(flags.begin(), flags.end(), [&](const std::string& k) { return startsword(w, k.c_str()); });
        if (among(w, valued)) {
            // Passes over the name, the "=" and the value: a valued option at word 3 continues at
            // word 6.
            i += 3;
            continue;
        }
        if (among(w, keyed)) {
            i += word(rd, i + 1) == "=" ? 3 : 2;  // a keyed option written with "=" is the caller's to warn about
            continue;
        }
        if (isflag || (i == 3 && sameword(w, "DEBUG"))) {
            ++i;
            continue;
        }
        if (w == "=") {  // a value whose option's name is missing or joined to the word before
            scriptwarn(rep, "PROC " + proc + ": \"=" + word(rd, i + 1) + "\" follows no option name; it is ignored");
            i += 2;
            continue;
        }
        std::string near = closest(w, known);
        std::string text = "PROC " + proc + " has no option " + w;
        if (word(rd, i + 1) == "=") {
            text += " (" + w + "=" + word(rd, i + 2) + " is ignored)";
            // The value goes with its unknown name; otherwise it would be reported as a second
            // unknown option.
            i += 3;
        } else {
            text += "; it is ignored";
            ++i;
        }
        if (!near.empty()) text += "; did you mean " + near + "?";
        scriptwarn(rep, text);
    }
}
