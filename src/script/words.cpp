// Helpers on statement words: the bounded accessor, numbers that must be numbers in full, and the
// warning for words no option takes. numval and wholeval end the run when a word where a number is
// due is not a number in full, quoting the word and the statement.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "reader.h"

const std::string& word(const Reader& rd, int i) {
    static const std::string empty;
    if (i < 1 || i >= static_cast<int>(rd.words.size())) return empty;
    return rd.words[i];
}

namespace {

// A word that begins as a number and goes on with letters: the usual sign of a ";" missing at the
// end of a line, which joins the next line to the word.
std::string hint(const std::string& text) {
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return "";
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
            return " (a \";\" missing at the end of a line joins the next line to it)";
    return "";
}

[[noreturn]] void notanumber(const Reader& rd, const std::string& text, const std::string& what,
                             const char* kind) {
    const std::string who = what.empty() ? "" : what + ": ";
    if (text.empty()) runerror(who + "no value given in: " + rd.stmt);
    runerror(who + "\"" + text + "\" is not " + kind + hint(text) + " in: " + rd.stmt);
}

}  // namespace

double numval(const Reader& rd, const std::string& text, const std::string& what) {
    double v = 0.0;
    if (!realtoken(text, v)) notanumber(rd, text, what, "a number");
    if (!std::isfinite(v)) runerror("number " + text + " is not finite in: " + rd.stmt);
    return v;
}

int wholeval(const Reader& rd, const std::string& text, const std::string& what) {
    int v = 0;
    if (!inttoken(text, v)) notanumber(rd, text, what, "a whole number");
    return v;
}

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
        bool isflag = std::any_of(flags.begin(), flags.end(), [&](const std::string& k) { return startsword(w, k.c_str()); });
        if (among(w, valued)) {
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
            i += 3;
        } else {
            text += "; it is ignored";
            ++i;
        }
        if (!near.empty()) text += "; did you mean " + near + "?";
        scriptwarn(rep, text);
    }
}
