// The MODEL statement read the way the program first read it: its PIM block written out as text and
// read back by the PIM block reader, the labels and constants patched in after. The tests hold the
// direct reading (parsemodel, makestructure, readmodelstatement) to it: the same structure, report
// and console.
// Real parameters are numbered in the order the block reads its cells (survival of males then
// females, capture of males then females, the sex proportion, sexing of males then females), one
// for every distinct group of cells the term makes: "." one for all, "sex" one a sex, "time" one an
// occasion (survival: an interval), "sex*time", "sex+time" and terms with covariates one a sex and
// occasion as far as the term distinguishes them. An identity design serves unless a term is
// additive or has covariates: then every kind gets its columns of one design matrix, one a real
// parameter for the plain terms, an intercept, a sex effect and a time effect for every occasion
// but the first for additive ones, and one a covariate (the design code -100 - q of covariate q).
#include "roundtrip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/textf.h"
#include "script/script.h"

namespace roundtrip {

namespace {

enum Kind { phi = 0, cap = 1, prop = 2, dlta = 3 };
const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

// What a term says of one kind.
struct Term {
    bool given = false;
    bool constant = false;  // "=v"
    double value = 0.0;
    bool sex = false, time = false;  // the groups it distinguishes
    bool additive = false;           // sex+time: effects on the link scale
    std::vector<int> covs;           // covariates (1-based positions)
    std::string text;                // as written, for messages
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Term parseterm(Kind kind, const std::string& written, const std::vector<std::string>& covnames) {
    Term term;
    term.given = true;
    term.text = written;
    std::string text;
    for (char c : written)
        if (!std::isspace(static_cast<unsigned char>(c))) text += c;
    const std::string what = std::string(kindname[kind]) + "(" + written + ")";
    if (!text.empty() && text[0] == '=') {
        double v = 0.0;
        if (!realtoken(text.substr(1), v) || v < 0.0 || v > 1.0)
            runerror("MODEL " + what + ": a constant is written =v with v a probability, 0 to 1");
        term.constant = true;
        term.value = v;
        return term;
    }
    if (text.empty()) runerror("MODEL " + what + ": the term is empty; write . for one parameter");
    if (text.find('(') != std::string::npos) runerror("MODEL " + what + ": a \")\" is missing");
    std::size_t from = 0;
    bool sextime = false;
    for (;;) {
        std::size_t plus = text.find('+', from);
        std::string part = lower(text.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (part == "." || part == "1") {
        } else if (part == "sex") {
            term.sex = true;
        } else if (part == "time") {
            term.time = true;
        } else if (part == "sex*time" || part == "time*sex") {
            sextime = true;
        } else {
            auto at = std::find_if(covnames.begin(), covnames.end(), [&](const std::string& n) { return lower(n) == part; });
            if (at == covnames.end()) {
                std::string known = "., sex, time, sex*time, sex+time or =v";
                for (const std::string& n : covnames) known += ", " + n;
                runerror("MODEL " + what + ": \"" + part + "\" is not a term (" + known + ")");
            }
            if (kind != phi)
                runerror("MODEL " + what + ": covariates may enter survival only (PHI)");
            term.covs.push_back(static_cast<int>(at - covnames.begin()) + 1);
        }
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    if (sextime && (term.sex || term.time))
        runerror("MODEL " + what + ": sex*time already holds sex and time");
    term.additive = term.sex && term.time;
    if (sextime) term.sex = term.time = true;
    if (kind == prop && term.sex) runerror("MODEL " + what + ": the sex proportion takes . or time");
    if ((kind == prop || kind == dlta) && term.additive)
        runerror("MODEL " + what + ": " + kindname[kind] + " takes ., " + (kind == dlta ? "sex, time or sex*time" : "time"));
    return term;
}

// The occasions of a kind's cells, by position: survival t = 1..T-1 (the interval from t), capture
// t = 2..T, the others t = 1..T.
int firstoccasion(Kind kind) { return kind == cap ? 2 : 1; }
int lastoccasion(Kind kind, int nyrs) { return kind == phi ? nyrs - 1 : nyrs; }
std::string occasionlabel(Kind kind, int t) { return kind == phi ? textf("%d-%d", t, t + 1) : textf("%d", t); }

// One real parameter: its kind, sex (-1: both) and occasion (0: all).
struct Real {
    Kind kind;
    int sex, time;
};

std::string reallabel(const Real& r) {
    std::string label = kindname[r.kind];
    if (r.kind != prop) label += r.sex < 0 ? " ." : r.sex == 0 ? " M" : " F";
    label += r.time == 0 ? " ." : " " + occasionlabel(r.kind, r.time);
    return label;
}

}  // namespace

Shorthand block(const std::string& statement, int nyrs, const std::vector<std::string>& covnames) {
    // The items: KIND(term) and option words.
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
    skipspace();
    name();  // MODEL
    Term terms[4];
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
            std::string upper = word;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            int kind = upper == "PHI" ? phi : upper == "P" ? cap : upper == "PI" ? prop : upper == "DLTA" ? dlta : -1;
            if (kind < 0) runerror("MODEL: " + word + " is not a parameter (PHI, P, PI or DLTA)");
            if (terms[kind].given) runerror("MODEL: " + std::string(kindname[kind]) + " is given twice");
            terms[kind] = parseterm(static_cast<Kind>(kind), inner, covnames);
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
        if (k == dlta && deltanone) {
            if (terms[k].given) runerror("MODEL: DELTAnone has no sexing probabilities, so DLTA takes no term");
            continue;
        }
        if (!terms[k].given)
            runerror(std::string("MODEL: no term for ") + kindname[k] + "; write " + kindname[k] +
                              "(.) for one parameter");
    }

    // Real parameters and the values of every cell, in the reading order of the block.
    Shorthand sh;
    std::vector<Real> reals(1);
    std::vector<std::string> lists[7];  // PHI M, PHI F, P M, P F, PI, DLTA M, DLTA F
    auto valueof = [&](Kind kind, int sex, int t) -> std::string {
        const Term& term = terms[kind];
        if (term.constant) {
            if (term.value == 0.0) return "0";
            if (term.value == 1.0) return "-1";
            auto found = std::find(sh.fixed.begin(), sh.fixed.end(), term.value);
            if (found == sh.fixed.end()) found = sh.fixed.insert(sh.fixed.end(), term.value);
            return textf("%d", -2 - static_cast<int>(found - sh.fixed.begin()));
        }
        Real real{kind, term.sex ? sex : -1, term.time ? t : 0};
        for (std::size_t i = 1; i < reals.size(); ++i)
            if (reals[i].kind == real.kind && reals[i].sex == real.sex && reals[i].time == real.time)
                return textf("%d", static_cast<int>(i));
        reals.push_back(real);
        return textf("%d", static_cast<int>(reals.size()) - 1);
    };
    int list = 0;
    for (int k = 0; k < 4; ++k)
        for (int s = 0; s < (k == prop ? 1 : 2); ++s, ++list) {
            if (k == dlta && deltanone) continue;
            for (int t = firstoccasion(static_cast<Kind>(k)); t <= lastoccasion(static_cast<Kind>(k), nyrs); ++t)
                lists[list].push_back(valueof(static_cast<Kind>(k), k == prop ? -1 : s, t));
        }
    sh.rows = static_cast<int>(reals.size()) - 1;
    sh.reals.assign(1, "");
    for (int i = 1; i <= sh.rows; ++i) sh.reals.push_back(reallabel(reals[i]));

    // The columns of a design matrix, when a term needs one.
    bool matrix = false;
    for (const Term& term : terms) matrix = matrix || term.additive || !term.covs.empty();
    std::vector<std::vector<int>> rows(sh.rows + 1);
    if (matrix) {
        sh.betas.assign(1, "");
        for (int k = 0; k < 4; ++k) {
            const Term& term = terms[k];
            if (!term.given || term.constant) continue;
            std::vector<int> mine;  // the reals of this kind
            for (int i = 1; i <= sh.rows; ++i)
                if (reals[i].kind == k) mine.push_back(i);
            const int first = static_cast<int>(sh.betas.size());
            if (term.additive) {
                sh.betas.push_back(std::string(kindname[k]) + ":(Intercept)");
                sh.betas.push_back(std::string(kindname[k]) + ":sex F");
                const int t0 = firstoccasion(static_cast<Kind>(k));
                for (int t = t0 + 1; t <= lastoccasion(static_cast<Kind>(k), nyrs); ++t)
                    sh.betas.push_back(std::string(kindname[k]) + ":time " + occasionlabel(static_cast<Kind>(k), t));
                for (int i : mine) {
                    std::vector<int> row(sh.betas.size(), 0);
                    row[first] = 1;
                    if (reals[i].sex == 1) row[first + 1] = 1;
                    if (reals[i].time > t0) row[first + 1 + reals[i].time - t0] = 1;
                    rows[i] = row;
                }
            } else {
                for (int i : mine) {
                    sh.betas.push_back(sh.reals[i]);
                    rows[i].assign(sh.betas.size(), 0);
                    rows[i].back() = 1;
                }
            }
            for (int q : term.covs) {
                sh.betas.push_back(std::string(kindname[k]) + ":" + covnames[q - 1]);
                for (int i : mine) {
                    rows[i].resize(sh.betas.size(), 0);
                    rows[i].back() = -100 - q;
                }
            }
        }
        sh.cols = static_cast<int>(sh.betas.size()) - 1;
    } else {
        sh.cols = sh.rows;
    }

    // The block.
    const char* headers[7] = {"PHI", "PHI", "P", "P", pi2 ? "PI2" : "PI", delta2 ? "DELTA2" : "DLTA", "DLTA"};
    if (deltanone) headers[5] = headers[6] = "DELTAnone";
    sh.block = "PIM;\n";
    for (int l = 0; l < 7; ++l) {
        sh.block += std::string(headers[l]) + ";\n";
        if (l >= 5 && deltanone) continue;
        std::string values;
        for (const std::string& v : lists[l]) values += (values.empty() ? "" : " ") + v;
        sh.block += values + ";\n";
    }
    if (!matrix) {
        sh.block += textf("DESIGN IDENT ROWS=%d COLS=%d;\n", sh.rows, sh.cols);
    } else {
        sh.block += textf("DESIGN ROWS=%d COLS=%d;\n", sh.rows, sh.cols);
        for (int i = 1; i <= sh.rows; ++i) {
            std::string row;
            for (int c = 1; c <= sh.cols; ++c)
                row += (c > 1 ? " " : "") + std::to_string(c < static_cast<int>(rows[i].size()) ? rows[i][c] : 0);
            sh.block += row + ";\n";
        }
        sh.block += "END DESIGN;\n";
    }
    return sh;
}

void readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model) {
    if (study.nyrs == 0) runerror("a MODEL statement needs the study: PROC MODEL (with NYRS) must come before it");
    Shorthand sh = block(rd.stmt, study.nyrs, study.covnames);
    // The block, read as a script would give it; its lines are the program's, so messages keep
    // the MODEL statement's place.
    std::string text = sh.block.substr(sh.block.find('\n') + 1);  // the PIM statement is this one
    Reader block;
    block.F = fmemopen(text.data(), text.size(), "r");
    if (!block.F) runerror("allocating memory for the MODEL statement's PIM block");
    const std::string where = rep.where;
    Sizes local = sizes;
    local.nreal = std::max(sizes.nreal, sh.rows);
    try {
        getpim(block, rep, local, study.nyrs, model);
    } catch (...) {
        std::fclose(block.F);
        throw;
    }
    std::fclose(block.F);
    rep.where = where;
    rd.indent = 3;

    for (int i = 1; i <= sh.rows; ++i) model.slabel[i] = sh.reals[i];
    model.blabel = sh.betas;
    for (std::size_t k = 0; k < sh.fixed.size(); ++k) model.fix[k + 3] = sh.fixed[k];
    if (!sh.fixed.empty()) model.nfixed = static_cast<int>(sh.fixed.size()) + 2;
    sizes.nreal = std::max(sizes.nreal, model.nrows);
    sizes.npar = std::max(sizes.npar, model.ncols);
}

}  // namespace roundtrip
