// parsemodel: the text of a MODEL statement read as a ModelSpec. Items are KIND(term) and option
// words, separated by blanks; a term is "=v" or parts joined by "+": ".", "1", "sex", "time",
// "sex*time" (or "time*sex") or the name of a covariate (case ignored). Every fault ends the run
// through runerror naming the item as written.
#include <algorithm>
#include <cctype>

#include "script.h"

namespace {

const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names a term may use besides its own words: the study's covariates of each kind.
struct Names {
    const std::vector<std::string>& covnames;
    const std::vector<Study::Varying>& varying;
    const std::vector<std::string>& occnames;
};

// The blank-free text split at the character sep where it stands outside parentheses.
std::vector<std::string> splitat(const std::string& text, char sep) {
    std::vector<std::string> parts(1);
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == sep && depth == 0)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// One factor of a product, as written (lower case); kind: the parameter it is a term of.
Factor parsefactor(PimKind kind, const std::string& part, const Names& names, const std::string& what) {
    const std::string k = kindname[static_cast<int>(kind)];
    if (part == "sex") return {Factor::sex, 0};
    if (part == "time") return {Factor::time, 0};
    if (part == "cohort") return {Factor::cohort, 0};
    if (part == "trap") {
        if (kind != PimKind::p)
            runerror("MODEL " + what + ": trap (caught at the occasion before) is a term of capture, P, only");
        return {Factor::trap, 0};
    }
    if (part.rfind("age(", 0) == 0 && part.back() == ')') {
        int classes = 0;
        if (!inttoken(part.substr(4, part.size() - 5), classes) || classes < 1)
            runerror("MODEL " + what + ": " + part + ": age(k) takes k, 1 or more (classes 0, ..., k-1 and k or more)");
        if (kind == PimKind::pi)
            runerror("MODEL " + what + ": the sex proportion belongs to the first capture, where every animal has age 0");
        return {Factor::age, classes};
    }
    auto named = [&](const std::string& n) { return lower(n) == part; };
    auto v = std::find_if(names.varying.begin(), names.varying.end(), [&](const Study::Varying& x) { return named(x.name); });
    if (v != names.varying.end()) return {Factor::varying, static_cast<int>(v - names.varying.begin()) + 1};
    auto o = std::find_if(names.occnames.begin(), names.occnames.end(), named);
    if (o != names.occnames.end()) return {Factor::occasion, static_cast<int>(o - names.occnames.begin()) + 1};
    auto c = std::find_if(names.covnames.begin(), names.covnames.end(), named);
    if (c != names.covnames.end()) return {Factor::covariate, static_cast<int>(c - names.covnames.begin()) + 1};
    std::string known = "., sex, time, sex*time, sex+time, cohort, age(k), trap or =v";
    for (const Study::Varying& x : names.varying) known += ", " + x.name;
    for (const std::string& n : names.occnames) known += ", " + n;
    for (const std::string& n : names.covnames) known += ", " + n;
    runerror("MODEL " + what + ": \"" + part + "\" is not a term (" + known + ")");
}

std::string factorname(const Factor& f, const Names& names) {
    switch (f.kind) {
    case Factor::sex: return "sex";
    case Factor::time: return "time";
    case Factor::cohort: return "cohort";
    case Factor::trap: return "trap";
    case Factor::age: return "age";
    case Factor::occasion: return names.occnames[f.index - 1];
    case Factor::varying: return names.varying[f.index - 1].name;
    default: return names.covnames[f.index - 1];
    }
}

// One KIND(written) item.
Term parseterm(PimKind kind, const std::string& written, const Names& names) {
    Term term;
    std::string text;
    for (char c : written)
        if (!std::isspace(static_cast<unsigned char>(c))) text += c;
    const std::string what = std::string(kindname[static_cast<int>(kind)]) + "(" + written + ")";
    if (!text.empty() && text[0] == '=') {
        double v = 0.0;
        if (!realtoken(text.substr(1), v) || v < 0.0 || v > 1.0)
            runerror("MODEL " + what + ": a constant is written =v with v a probability, 0 to 1");
        term.constant = true;
        term.value = v;
        return term;
    }
    if (text.empty()) runerror("MODEL " + what + ": the term is empty; write . for one parameter");
    if (std::count(text.begin(), text.end(), '(') != std::count(text.begin(), text.end(), ')'))
        runerror("MODEL " + what + ": a \")\" is missing");
    bool sex = false, time = false, sextime = false;
    for (const std::string& written : splitat(lower(text), '+')) {
        if (written == "." || written == "1") continue;
        if (written.empty()) runerror("MODEL " + what + ": a term is missing beside a \"+\"");
        std::vector<Factor> effect;
        for (const std::string& part : splitat(written, '*')) {
            if (part.empty()) runerror("MODEL " + what + ": a term is missing beside a \"*\"");
            const Factor f = parsefactor(kind, part, names, what);
            for (const Factor& g : effect)
                if (g.kind == f.kind && (g.index == f.index || g.kind == Factor::age))
                    runerror("MODEL " + what + ": " + factorname(f, names) + " is named twice in " + written);
            effect.push_back(f);
        }
        const bool s = effect.size() == 1 && effect[0].kind == Factor::sex;
        const bool t = effect.size() == 1 && effect[0].kind == Factor::time;
        const bool st = effect.size() == 2 && ((effect[0].kind == Factor::sex && effect[1].kind == Factor::time) ||
                                               (effect[0].kind == Factor::time && effect[1].kind == Factor::sex));
        if (st) effect = {{Factor::sex}, {Factor::time}};
        sex = sex || s;
        time = time || t;
        sextime = sextime || st;
        if (kind == PimKind::pi && std::any_of(effect.begin(), effect.end(), [](const Factor& f) { return f.kind == Factor::sex; }))
            runerror("MODEL " + what + ": the sex proportion takes no sex term: it is the share of the sexes");
        term.effects.push_back(effect);
    }
    if (sextime && (sex || time)) runerror("MODEL " + what + ": sex*time already holds sex and time");
    const bool additive = sex && time;
    if ((kind == PimKind::pi || kind == PimKind::dlta) && additive && term.effects.size() == 2)
        runerror("MODEL " + what + ": " + kindname[static_cast<int>(kind)] + " takes ., " +
                 (kind == PimKind::dlta ? "sex, time or sex*time" : "time"));
    return term;
}

}  // namespace

ModelSpec parsemodel(const std::string& statement, const std::vector<std::string>& covnames) {
    Study study;
    study.covnames = covnames;
    return parsemodelfor(statement, study);
}

ModelSpec parsemodelfor(const std::string& statement, const Study& study) {
    const Names names{study.covnames, study.varying, study.occnames};
    std::string text = statement;
    while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())))) text.pop_back();
    std::size_t at = 0;
    auto skipspace = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    };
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
            std::size_t close = at;
            for (int depth = 0; close < text.size(); ++close) {
                if (text[close] == '(') ++depth;
                if (text[close] == ')' && --depth == 0) break;
            }
            if (close == text.size()) close = text.find(')', at);  // the term's own check names what is missing
            if (close == std::string::npos) runerror("MODEL " + word + ": the term has no closing \")\"");
            std::string inner = text.substr(at + 1, close - at - 1);
            at = close + 1;
            const std::string kind = upper(word);
            int k = kind == "PHI" ? 0 : kind == "P" ? 1 : kind == "PI" ? 2 : kind == "DLTA" ? 3 : -1;
            if (k < 0) runerror("MODEL: " + word + " is not a parameter (PHI, P, PI or DLTA)");
            if (given[k]) runerror("MODEL: " + std::string(kindname[k]) + " is given twice");
            given[k] = true;
            spec.terms[k] = parseterm(static_cast<PimKind>(k), inner, names);
        } else if (sameword(word, "PI2")) {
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
        if (k == 3 && deltanone) {
            if (given[k]) runerror("MODEL: DELTAnone has no sexing probabilities, so DLTA takes no term");
            continue;
        }
        if (!given[k])
            runerror(std::string("MODEL: no term for ") + kindname[k] + "; write " + kindname[k] +
                     "(.) for one parameter");
    }
    spec.pi = pi2 ? PiOption::pi2 : PiOption::all;
    spec.delta = deltanone ? DeltaOption::none : delta2 ? DeltaOption::delta2 : DeltaOption::each;
    return spec;
}
