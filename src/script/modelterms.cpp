// parsemodel: the text of a MODEL statement read as a ModelSpec. Items are KIND(term) and option
// words, separated by blanks; a term is "=v" or parts joined by "+": ".", "1", "sex", "time",
// "sex*time" (or "time*sex") or the name of a covariate (case ignored). Every fault ends the run
// through runerror naming the item as written.
#include <algorithm>
#include <cctype>

#include "script.h"

namespace {

// Indexed by the value of PimKind and by the slot k of parsemodel, so the order here must stay
// that of the enum and of ModelSpec::terms.
const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

std::string lower(std::string s) {
    // tolower is defined only for unsigned char values and EOF; without the cast a negative char
    // would be undefined behaviour.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One KIND(written) item.
Term parseterm(PimKind kind, const std::string& written, const std::vector<std::string>& covnames) {
    Term term;
    std::string text;
    // Blanks go wherever they stand, so "sex * time" reads as sex*time; messages still quote the
    // term as written.
    for (char c : written)
        if (!std::isspace(static_cast<unsigned char>(c))) text += c;
    const std::string what = std::string(kindname[static_cast<int>(kind)]) + "(" + written + ")";
    if (!text.empty() && text[0] == '=') {
        double v = 0.0;
        if (!realtoken(text.substr(1), v) || v < 0.0 || v > 1.0)
            runerror("MODEL " + what + ": a constant is written =v with v a probability, 0 to 1");
        // A constant term returns with no effects, and both ends of the range, =0 and =1, are
        // accepted.
        term.constant = true;
        term.value = v;
        return term;
    }
    if (text.empty()) runerror("MODEL " + what + ": the term is empty; write . for one parameter");
    // parsemodel cuts a term at the first ")", so a "(" in it shows an unclosed item: "PHI(sex
    // P(time)" hands over "sex P(time".
    if (text.find('(') != std::string::npos) runerror("MODEL " + what + ": a \")\" is missing");
    std::size_t from = 0;
    bool sex = false, time = false, sextime = false;
    // Cuts the text at each "+": "sex+time" gives "sex", then "time". After a trailing "+" one
    // more, empty part is still read and goes to the covariate lookup instead of being dropped.
    for (;;) {
        std::size_t plus = text.find('+', from);
        std::string part = lower(text.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        // Adds no effect: a term of "." alone returns with effects empty and constant unset, and
        // "sex+." equals "sex".
        if (part == "." || part == "1") {
        } else if (part == "sex") {
            sex = true;
            term.effects.push_back({{Factor::sex}});
        } else if (part == "time") {
            time = true;
            term.effects.push_back({{Factor::time}});
        } else if (part == "sex*time" || part == "time*sex") {
            sextime = true;
            // One effect of two factors, the interaction; "sex+time" instead pushes two effects of
            // one factor each.
            term.effects.push_back({{Factor::sex}, {Factor::time}});
        } else {
            // The built-in words are tested first, so a covariate named sex or time could not be
            // reached here; PROC MODEL refuses such names in COVARIATES.
            auto at = std::find_if(covnames.begin(), covnames.end(), [&](const std::string& n) { return lower(n) == part; });
            if (at == covnames.end()) {
                std::string known = "., sex, time, sex*time, sex+time or =v";
                for (const std::string& n : covnames) known += ", " + n;
                runerror("MODEL " + what + ": \"" + part + "\" is not a term (" + known + ")");
            }
            if (kind != PimKind::phi) runerror("MODEL " + what + ": covariates may enter survival only (PHI)");
            // Covariates are numbered from 1 in the order of covnames: the second name gives 2.
            term.effects.push_back({{Factor::covariate, static_cast<int>(at - covnames.begin()) + 1}});
        }
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    // Tested after the loop so that the order of the parts does not matter: "sex+sex*time" and
    // "sex*time+sex" both end the run.
    if (sextime && (sex || time)) runerror("MODEL " + what + ": sex*time already holds sex and time");
    const bool additive = sex && time;
    if (kind == PimKind::pi && (sex || sextime)) runerror("MODEL " + what + ": the sex proportion takes . or time");
    if ((kind == PimKind::pi || kind == PimKind::dlta) && additive)
        runerror("MODEL " + what + ": " + kindname[static_cast<int>(kind)] + " takes ., " +
                 (kind == PimKind::dlta ? "sex, time or sex*time" : "time"));
    return term;
}

}  // namespace

// Items may come in any order, so the loop only collects terms and option flags; what depends on
// several items, such as a missing term or options that conflict, is checked once the text is used
// up.
ModelSpec parsemodel(const std::string& statement, const std::vector<std::string>& covnames) {
    std::string text = statement;
    while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())))) text.pop_back();
    std::size_t at = 0;
    auto skipspace = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    };
    // Returns an empty string and leaves at where it was when the next character is not a letter,
    // digit or underscore; the item loop relies on that to report a stray character.
    auto name = [&] {
        std::size_t from = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
        return text.substr(from, at - from);
    };
    // The statement's own name, MODEL, when the text has it.
    skipspace();
    {
        const std::size_t from = at;
        const std::string first = name();
        skipspace();
        // When the first word is not MODEL, or a "(" follows it, at goes back so that the loop
        // reads that word as an ordinary item.
        if (!sameword(first, "MODEL") || (at < text.size() && text[at] == '(')) at = from;
    }
    ModelSpec spec;
    bool given[4] = {false, false, false, false};
    bool pi2 = false, delta2 = false, deltanone = false;
    for (;;) {
        skipspace();
        if (at >= text.size()) break;
        std::string word = name();
        if (word.empty()) runerror("MODEL: \"" + text.substr(at) + "\" is not a term of the statement");
        skipspace();
        if (at < text.size() && text[at] == '(') {
            std::size_t close = text.find(')', at);
            if (close == std::string::npos) runerror("MODEL " + word + ": the term has no closing \")\"");
            std::string inner = text.substr(at + 1, close - at - 1);
            at = close + 1;
            const std::string kind = upper(word);
            // k is the slot in given, kindname and spec.terms, and is cast to PimKind, so the four
            // numbers must agree with all of them.
            int k = kind == "PHI" ? 0 : kind == "P" ? 1 : kind == "PI" ? 2 : kind == "DLTA" ? 3 : -1;
            if (k < 0) runerror("MODEL: " + word + " is not a parameter (PHI, P, PI or DLTA)");
            if (given[k]) runerror("MODEL: " + std::string(kindname[k]) + " is given twice");
            given[k] = true;
            spec.terms[k] = parseterm(static_cast<PimKind>(k), inner, covnames);
        } else if (sameword(word, "PI2")) {
            // Repeating an option changes nothing, whereas a term given twice ends the run.
            pi2 = true;
        } else if (sameword(word, "DELTA2")) {
            delta2 = true;
        } else if (sameword(word, "DELTANONE")) {
            deltanone = true;
        } else {
            runerror("MODEL: \"" + word + "\" is neither a parameter with its term, such as PHI(sex), nor an option (PI2, "
                     "DELTA2, DELTAnone)");
        }
    }
    if (delta2 && deltanone) runerror("MODEL: DELTA2 and DELTAnone exclude each other");
    for (int k = 0; k < 4; ++k) {
        // Under DELTANONE slot 3 keeps its default Term; the other three kinds must still be
        // given.
        if (k == 3 && deltanone) {
            if (given[k]) runerror("MODEL: DELTAnone has no sexing probabilities, so DLTA takes no term");
            continue;
        }
        if (!given[k])
            runerror(std::string("MODEL: no term for ") + kindname[k] + "; write " + kindname[k] +
                     "(.) for one parameter");
    }
    spec.pi = pi2 ? PiOption::pi2 : PiOption::all;
    // The two flags cannot both be set by now, so the order of the tests is free; with neither,
    // each is the default.
    spec.delta = deltanone ? DeltaOption::none : delta2 ? DeltaOption::delta2 : DeltaOption::each;
    return spec;
}
