// designmodel: the structure of a model built from design data, as formula packages build a design
// matrix. Every position a real parameter can take (kind, group, cohort, trap, sex, occasion) gets
// its design data; each term makes its columns from them by treatment contrasts (an intercept, then
// the effects, main effects before their interactions, the first level of each factor the
// reference); a position's design row is its columns' values, numbers or, for an individual
// covariate, the code of the cell's covariate (-101 - q), and the real parameters are the distinct
// rows of each kind, numbered in the order positions are met.
#include <algorithm>
#include <map>

#include "../core/errors.h"
#include "../core/textf.h"
#include "makestructure.h"
#include "pim.h"

namespace {

// Turns the terms of a model into the structure the likelihood evaluates, and later reads that
// structure back for labels and predictions. designstructure goes over the terms twice: first to
// build the columns and find which dimensions the cell layout needs, then to visit each position
// and store its real parameter in layout.pim. The Builder it uses holds the layout by value, and
// the finished layout is moved into the model at the end. reallabel and realdesign decode the
// RealData kept for each real, while predictrows finds a position again from its pim slot and
// rebuilds its row with one factor held at a given value.
constexpr PimKind kinds[] = {PimKind::phi, PimKind::p, PimKind::pi, PimKind::dlta};
// Indexed by the numeric value of the kind, as are cols and first in designstructure. The names
// also begin the column labels ("PHI:"), and predictrows finds a kind's columns by that prefix.
const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

// Capture probabilities start at occasion 2, since a history begins with its first capture. A
// survival at t covers the step from t to t+1, so it ends at nyrs - 1: with 5 occasions, PHI has t
// = 1..4 and P has t = 2..5.
int firstoccasion(PimKind kind) { return kind == PimKind::p ? 2 : 1; }
int lastoccasion(PimKind kind, int nyrs) { return kind == PimKind::phi ? nyrs - 1 : nyrs; }

// One position and its design data.
struct Position {
    // Sex is 0 for M, 1 for F and -1 for the sex proportion. The cohort is 0 when no term tells
    // cohorts apart, except that the sex proportion always takes its occasion as cohort.
    PimKind kind;
    int group, cohort, trap, sex, t;
};

// One level of a factor in a column: the factor and the level its indicator stands for (0 for the
// factors that give a value, not an indicator).
struct Level {
    Factor factor;
    int level = 0;
};

// A column is the product of its levels. With no levels the product is the empty one, 1, which is
// how the intercept gets its value.
struct Column {
    std::vector<Level> levels;
    std::string label;
};

// Needs layout.grouplevels and groupof filled before row is called on a term with a text
// covariate; columns needs neither, so designstructure can call it while it is still sizing the
// layout.
struct Builder {
    const ModelSpec& spec;
    const Study& study;
    int nyrs;
    CellLayout layout;
    std::vector<int> groupof;  // groupof[q]: place of text covariate q among layout.groupcovs, or -1
    // Points to a factor owned by the caller, which must outlive its use here. While it is set, a
    // covariate that would give a cell code gives the plain number fixedvalue instead.
    const Factor* fixed = nullptr;  // PREDICT: this factor takes fixedvalue wherever it enters
    double fixedvalue = 0.0;

    // Takes q from 1, while study.levels counts from 0. A covariate with no list of levels, or one
    // past the end of the lists, counts as numeric.
    bool text(int q) const { return q >= 1 && q <= static_cast<int>(study.levels.size()) && !study.levels[q - 1].empty(); }

    // The age class of age a under age(k): a, or k for k or more.
    static int ageclass(int a, int k) { return std::min(a, k); }

    // The levels after the reference of a factor on kind, with their labels.
    std::vector<std::pair<int, std::string>> contrasts(PimKind kind, const Factor& f) const {
        // A factor with only its reference level gives an empty list, and then each product it
        // enters has no columns. A numeric factor gives one entry with level 0.
        std::vector<std::pair<int, std::string>> out;
        switch (f.kind) {
        case Factor::sex: out.push_back({1, "sex F"}); break;
        case Factor::time:
            // The first occasion of the kind is the reference, so the count starts one later: with
            // 5 occasions, PHI gets columns for 2, 3 and 4, and P for 3, 4 and 5.
            for (int t = firstoccasion(kind) + 1; t <= lastoccasion(kind, nyrs); ++t)
                out.push_back({t, kind == PimKind::phi ? textf("time %d-%d", t, t + 1) : textf("time %d", t)});
            break;
        case Factor::cohort:
            // Animals first caught at the last occasion have no later survival or capture, so
            // cohort nyrs gets a column only for PI and DLTA.
            for (int c = 2; c <= (kind == PimKind::phi || kind == PimKind::p ? nyrs - 1 : nyrs); ++c)
                out.push_back({c, textf("cohort %d", c)});
            break;
        case Factor::age:
            // Class 0, the occasion of first capture itself, is the reference. For age(2) the
            // columns are 1 and 2+, the last taking in all older ages.
            for (int a = 1; a <= f.index; ++a)
                out.push_back({a, textf("age(%d) %d", f.index, a) + (a == f.index ? "+" : "")});
            break;
        case Factor::covariate:
            if (text(f.index)) {
                const std::vector<std::string>& levels = study.levels[f.index - 1];
                for (std::size_t l = 1; l < levels.size(); ++l)
                    out.push_back({static_cast<int>(l), study.covnames[f.index - 1] + " " + levels[l]});
            } else {
                out.push_back({0, study.covnames[f.index - 1]});
            }
            break;
        case Factor::occasion: out.push_back({0, study.occnames[f.index - 1]}); break;
        case Factor::varying: out.push_back({0, study.varying[f.index - 1].name}); break;
        case Factor::trap: out.push_back({1, "trap"}); break;
        }
        return out;
    }

    // Whether a factor's value depends on the cell beyond the position (a numeric covariate).
    bool cellfactor(const Factor& f) const {
        // A text covariate does not count here: its level is fixed by the group of the position,
        // so it gives an indicator rather than a cell code.
        return (f.kind == Factor::covariate && !text(f.index)) || f.kind == Factor::varying;
    }

    // The columns of a term: the intercept, then every product of factors an effect stands for.
    std::vector<Column> columns(PimKind kind, const Term& term, const std::string& what) const {
        std::vector<std::vector<Factor>> subsets;
        for (const std::vector<Factor>& effect : term.effects) {
            int cells = 0, occasions = 0;
            for (const Factor& f : effect) {
                cells += cellfactor(f);
                occasions += f.kind == Factor::occasion;
            }
            // A design entry holds either a number or one covariate code. A product of two codes,
            // or of a code and an occasion's value, would need both at once, and row would keep
            // the code alone. Indicators are allowed beside a covariate, since they only decide
            // whether the code stands or the entry is 0.
            if (cells > 1 || (cells == 1 && occasions > 0))
                runerror(what + "a product of an individual covariate with another covariate cannot be built; enter "
                                "the product as a covariate of its own");
            const int n = static_cast<int>(effect.size());
            // Each bit of mask selects one factor, so an effect brings its lower-order parts with
            // it. For sex and time, mask 1 is sex, 2 is time and 3 is their product.
            for (int mask = 1; mask < (1 << n); ++mask) {
                std::vector<Factor> subset;
                for (int i = 0; i < n; ++i)
                    if (mask & (1 << i)) subset.push_back(effect[i]);
                // Compares factors by kind and index whatever their order, so that effects which
                // share a part, such as sex in sex*time and sex*trap, give its columns once. A
                // repeated column would leave its coefficients impossible to tell apart.
                auto same = [&](const std::vector<Factor>& other) {
                    if (other.size() != subset.size()) return false;
                    for (const Factor& f : subset)
                        if (std::none_of(other.begin(), other.end(),
                                         [&](const Factor& g) { return g.kind == f.kind && g.index == f.index; }))
                            return false;
                    return true;
                };
                if (std::none_of(subsets.begin(), subsets.end(), same)) subsets.push_back(subset);
            }
        }
        // The sort must be stable: subsets of the same size keep the order in which the term names
        // them, which fixes the column order that predictrows relies on when it builds the columns
        // again.
        std::stable_sort(subsets.begin(), subsets.end(),
                         [](const std::vector<Factor>& a, const std::vector<Factor>& b) { return a.size() < b.size(); });
        std::vector<Column> out{{{}, "(Intercept)"}};
        for (const std::vector<Factor>& subset : subsets) {
            // Starts from one column without levels and crosses it with each factor in turn, the
            // last factor running fastest. For sex by time on PHI with 4 occasions this gives "sex
            // F:time 2-3" and then "sex F:time 3-4".
            std::vector<Column> product{{}};
            for (const Factor& f : subset) {
                std::vector<Column> next;
                for (const Column& c : product)
                    for (const auto& [level, label] : contrasts(kind, f)) {
                        Column d = c;
                        d.levels.push_back({f, level});
                        d.label += (d.label.empty() ? "" : ":") + label;
                        next.push_back(d);
                    }
                product = next;
            }
            out.insert(out.end(), product.begin(), product.end());
        }
        return out;
    }

    // The value of one factor's level at a position; code: the covariate code, when the value is
    // the cell's.
    double value(const Position& at, const Level& l, double& code) const {
        const Factor& f = l.factor;
        // Meaningful only when the position has a real cohort. A term with an age factor makes the
        // layout tell cohorts apart, so the 0 of a layout without cohorts does not reach the age
        // case.
        const int age = at.kind == PimKind::pi ? 0 : at.t - at.cohort;
        // Must come before the switch: it leaves code untouched, so row stores the number and no
        // code for this factor.
        if (fixed && f.kind == fixed->kind && f.index == fixed->index) return fixedvalue;
        switch (f.kind) {
        case Factor::sex: return at.sex == 1 ? 1.0 : 0.0;
        case Factor::time: return at.t == l.level ? 1.0 : 0.0;
        case Factor::cohort: return at.cohort == l.level ? 1.0 : 0.0;
        case Factor::age: return ageclass(age, f.index) == l.level ? 1.0 : 0.0;
        case Factor::trap: return at.trap == 1 ? 1.0 : 0.0;
        case Factor::occasion: return study.occcov[f.index - 1][at.t - 1];
        case Factor::varying:
            // Each occasion has a covariate of its own, in a row from first. With first = 3 and t
            // = 2 the code is -105, which covcode reads as covariate 4. The 1 returned keeps the
            // product of the other levels as it is.
            code = -101.0 - (study.varying[f.index - 1].first + at.t - 1);
            return 1.0;
        case Factor::covariate:
            if (text(f.index)) return grouplevel(at.group, groupof[f.index - 1]) == l.level ? 1.0 : 0.0;
            // The index counts from 1 and the code from 0, so covariate 1 becomes -101, which
            // covcode reads as covariate 0.
            code = -100.0 - f.index;
            return 1.0;
        }
        return 0.0;
    }

    // A group number is written in mixed radix with the last text covariate running fastest. With
    // level counts 2 and 3, group 4 has level 4 % 3 = 1 at place 1 and (4 / 3) % 2 = 1 at place 0.
    int grouplevel(int group, int place) const {
        for (int i = static_cast<int>(layout.grouplevels.size()) - 1; i > place; --i) group /= layout.grouplevels[i];
        return group % layout.grouplevels[place];
    }

    std::vector<double> row(const Position& at, const std::vector<Column>& cols) const {
        std::vector<double> out;
        for (const Column& c : cols) {
            double v = 1.0, code = 0.0;
            for (const Level& l : c.levels) v *= value(at, l, code);
            // The code replaces the product only where the indicators are all 1. For sex F by
            // covariate 1, a female position gets -101 and a male one 0, so the covariate drops
            // out for males. Since codes lie below -100, 0 can mean that no code was set.
            out.push_back(code != 0.0 && v != 0.0 ? code : v);
        }
        return out;
    }
};

bool usestext(const Term& term, const Builder& b) {
    for (const std::vector<Factor>& effect : term.effects)
        for (const Factor& f : effect)
            if (f.kind == Factor::covariate && b.text(f.index)) return true;
    return false;
}

// Looks at the kind alone, not the index: any age(k) or any varying covariate counts.
bool uses(const Term& term, Factor::Kind kind) {
    for (const std::vector<Factor>& effect : term.effects)
        for (const Factor& f : effect)
            if (f.kind == kind) return true;
    return false;
}

}  // namespace

// The order of the steps matters: all terms must be read before pim is sized, since any of them
// can add a dimension, and all columns must be counted before the first full row is made.
Structure designstructure(const ModelSpec& spec, const Study& study) {
    const int nyrs = study.nyrs;
    const bool deltanone = spec.delta == DeltaOption::none;
    Builder b{spec, study, nyrs, {}, std::vector<int>(study.covnames.size(), -1)};
    CellLayout& layout = b.layout;
    layout.on = true;
    layout.nyrs = nyrs;
    std::vector<Column> cols[4];
    for (PimKind kind : kinds) {
        const int k = static_cast<int>(kind);
        const Term& term = spec.term(kind);
        // A constant term leaves its cols entry empty, so it adds no columns and no design rows;
        // its positions get the number of a fixed value further down.
        if ((kind == PimKind::dlta && deltanone) || term.constant) continue;
        const std::string what = std::string("MODEL ") + kindname[k] + "(" + termtext(term, study) + "): ";
        cols[k] = b.columns(kind, term, what);
        for (const std::vector<Factor>& effect : term.effects)
            for (const Factor& f : effect) {
                // The cohort is used directly as an index from 1, which takes nyrs + 1 places with
                // place 0 unused. Without age or cohort factors the dimension stays at its single
                // place 0.
                if (f.kind == Factor::age || f.kind == Factor::cohort) layout.cohorts = nyrs + 1;
                if (f.kind == Factor::trap) layout.traps = 2;
                // The test on groupof keeps a text covariate named by several terms to one place.
                // A second entry would multiply the groups by its levels again.
                if (f.kind == Factor::covariate && b.text(f.index) && b.groupof[f.index - 1] < 0) {
                    b.groupof[f.index - 1] = static_cast<int>(layout.groupcovs.size());
                    layout.groupcovs.push_back(f.index - 1);
                    layout.grouplevels.push_back(static_cast<int>(study.levels[f.index - 1].size()));
                    layout.groups *= layout.grouplevels.back();
                }
            }
    }
    // Positions that the walk below skips keep 0, the same number as the fixed value 0, so they
    // never match a real parameter, whose numbers start at 1.
    layout.pim.assign(static_cast<std::size_t>(4 * layout.groups * layout.cohorts * layout.traps * 2 * (nyrs + 1)), 0);

    Structure model = emptystructure(spec, nyrs);
    std::vector<double> fixed;

    // The columns of all kinds side by side, PHI's first.
    model.blabel.assign(1, "");
    int first[4] = {0, 0, 0, 0};
    for (PimKind kind : kinds) {
        const int k = static_cast<int>(kind);
        // Columns count from 1 because blabel[0] is an empty placeholder. If PHI has 3 columns,
        // its block starts at 1 and the block of P at 4.
        first[k] = static_cast<int>(model.blabel.size());
        for (const Column& c : cols[k]) model.blabel.push_back(std::string(kindname[k]) + ":" + c.label);
    }
    model.ncols = static_cast<int>(model.blabel.size()) - 1;

    // Place 0 of rows, labels and layout.reals is a placeholder, so that real r is found at index
    // r in all three. They must grow together.
    std::vector<std::vector<double>> rows(1);
    std::vector<std::string> labels(1);
    layout.reals.assign(1, RealData{});
    // The kind is part of the key: an intercept alone gives the row {1} for both PHI and P, and
    // these must stay separate real parameters.
    std::map<std::pair<int, std::vector<double>>, int> known;
    for (PimKind kind : kinds) {
        const int k = static_cast<int>(kind);
        const Term& term = spec.term(kind);
        if (kind == PimKind::dlta && deltanone) continue;
        // Fixed values are numbered from 0 downwards: 0 stands for the value 0, -1 for the value
        // 1, and -2, -3 and so on for other values in the order met. Number v has its value in
        // model.fix[1 - v]. Equal constants of two kinds share one number.
        int constant = 0;
        if (term.constant) {
            if (term.value == 1.0) constant = -1;
            else if (term.value != 0.0) {
                auto found = std::find(fixed.begin(), fixed.end(), term.value);
                if (found == fixed.end()) found = fixed.insert(fixed.end(), term.value);
                constant = -2 - static_cast<int>(found - fixed.begin());
            }
        }
        const bool bysex = uses(term, Factor::sex);
        const bool bytime = uses(term, Factor::time) || uses(term, Factor::varying);
        const bool bycohort = uses(term, Factor::cohort);
        const bool byage = uses(term, Factor::age);
        int agek = 0;
        for (const std::vector<Factor>& effect : term.effects)
            for (const Factor& f : effect)
                if (f.kind == Factor::age) agek = f.index;
        for (int g = 0; g < layout.groups; ++g)
            for (int c = layout.cohorts == 1 ? 0 : 1; c < layout.cohorts; ++c)
                for (int trap = 0; trap < layout.traps; ++trap)
                    for (int s = 0; s < (kind == PimKind::pi ? 1 : 2); ++s)
                        for (int t = firstoccasion(kind); t <= lastoccasion(kind, nyrs); ++t) {
                            const int sex = kind == PimKind::pi ? -1 : s;
                            // Positions no animal reaches: a cohort after the occasion, the sex
                            // proportion of another cohort, no trap just after the first capture.
                            if (c > 0 && (c > t || (kind == PimKind::p && c == t) || (kind == PimKind::pi && c != t) ||
                                          (kind == PimKind::p && layout.traps == 2 && c == t - 1 && trap == 0)))
                                continue;
                            int v = constant;
                            if (!term.constant) {
                                // An animal's sex is drawn at its first capture, so the cohort of
                                // a sex proportion is its occasion, even in a layout that has only
                                // cohort 0.
                                const int cohort = kind == PimKind::pi ? t : c;
                                const Position at{kind, g, cohort, trap, sex, t};
                                std::vector<double> entries = b.row(at, cols[k]);
                                // The number offered is the index the new row is about to get.
                                // When an equal row is already known, it stays as it was and its
                                // number is used below.
                                auto [it, added] = known.try_emplace({k, entries}, static_cast<int>(rows.size()));
                                if (added) {
                                    // The entries fill only the columns of their own kind; the
                                    // zeros elsewhere keep the coefficients of other kinds out of
                                    // this real parameter.
                                    std::vector<double> full(static_cast<std::size_t>(model.ncols) + 1, 0.0);
                                    std::copy(entries.begin(), entries.end(), full.begin() + first[k]);
                                    rows.push_back(full);
                                    RealData d;
                                    d.kind = kind;
                                    // Only the fields of factors the term uses are filled in,
                                    // because one real can stand for many positions. The others
                                    // keep their defaults, which reallabel shows as "." or leaves
                                    // out.
                                    if (bysex) d.sex = sex;
                                    if (usestext(term, b)) d.group = g;
                                    if (bycohort) d.cohort = cohort;
                                    if (byage) d.age = std::min(t - cohort, agek), d.ageclasses = agek;
                                    if (bytime) d.occasion = t;
                                    if (uses(term, Factor::trap)) d.trap = trap;
                                    std::string label = reallabel(d, study, &layout);
                                    // The " ." that reallabel adds when nothing beyond the sex is
                                    // known gives way to the values of the occasion covariates: "P
                                    // . ." becomes "P ." and then, for example, "P . effort=3".
                                    if (uses(term, Factor::occasion) && label.size() > 2 &&
                                        label.compare(label.size() - 2, 2, " .") == 0)
                                        label.resize(label.size() - 2);
                                    // An occasion covariate is recorded by its value and not by
                                    // its occasion, since occasions with equal values can share
                                    // the real. A covariate in several effects is listed once.
                                    for (const std::vector<Factor>& effect : term.effects)
                                        for (const Factor& f : effect)
                                            if (f.kind == Factor::occasion &&
                                                std::none_of(d.occvalues.begin(), d.occvalues.end(),
                                                             [&](const auto& o) { return o.first == f.index - 1; }))
                                                d.occvalues.push_back({f.index - 1, study.occcov[f.index - 1][t - 1]});
                                    for (const std::vector<Factor>& effect : term.effects)
                                        for (const Factor& f : effect)
                                            if (f.kind == Factor::occasion)
                                                label += " " + study.occnames[f.index - 1] +
                                                         textf("=%g", study.occcov[f.index - 1][t - 1]);
                                    labels.push_back(label);
                                    layout.reals.push_back(d);
                                }
                                v = it->second;
                            }
                            layout.pim[layout.at(kind, g, c, trap, sex, t)] = v;
                        }
    }
    // The PIMs of the block: group 1, cohort 1 (the sex proportion its own cohort), no trap.
    for (int s = 0; s < 2; ++s)
        for (int t = 1; t <= nyrs; ++t) {
            // With a trap factor, the capture PIM takes its entries from trap 1. At occasion 2
            // cohort 1 was caught just before, so the walk above fills no slot for trap 0 there
            // when cohorts are told apart.
            const int c1 = layout.cohorts == 1 ? 0 : 1, tr = layout.traps == 2 ? 1 : 0;
            if (t < nyrs) model.jsrv[s][t - 1] = layout.pim[layout.at(PimKind::phi, 0, c1, 0, s, t)];
            if (t >= 2) model.jp[s][t - 2] = layout.pim[layout.at(PimKind::p, 0, c1, tr, s, t)];
            if (!deltanone) model.jdlta[s][t - 1] = layout.pim[layout.at(PimKind::dlta, 0, c1, 0, s, t)];
            if (s == 0) model.jpi[t - 1] = layout.pim[layout.at(PimKind::pi, 0, layout.cohorts == 1 ? 0 : t, 0, -1, t)];
        }

    const int nrows = static_cast<int>(rows.size()) - 1;
    // Each real parameter has exactly one design row, so both counts are equal; the fixed values
    // have none.
    model.nrows = model.nreal = nrows;
    model.desmat = rows;
    model.idmat = Design::matrix;
    // Place 0 and the place after the last real keep their numbered names; the places between are
    // overwritten with the labels made above.
    model.slabel.resize(static_cast<std::size_t>(nrows) + 2);
    for (int i = 0; i <= nrows + 1; ++i) model.slabel[i] = textf("Parameter%d", i);
    for (int i = 1; i <= nrows; ++i) model.slabel[i] = labels[i];
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = -2.0;
    // The first of these replaces the -2 set just above. The offset of 3 matches the numbers given
    // to constants: number -2 is index 0 in fixed and goes to fix[3].
    for (std::size_t k = 0; k < fixed.size(); ++k) model.fix[k + 3] = fixed[k];
    model.nfixed = fixed.empty() ? 2 : static_cast<int>(fixed.size()) + 2;
    // The groups of the layout name the levels in the order of groupcovs.
    model.layout = std::move(layout);
    return model;
}

// Without a layout the group is left out, since only the layout can turn its number into levels. A
// real that depends on nothing gives "PHI . .", the first dot for the sex and the second for the
// rest.
std::string reallabel(const RealData& d, const Study& study, const CellLayout* layout) {
    std::string label = kindname[static_cast<int>(d.kind)];
    if (d.kind != PimKind::pi) label += d.sex < 0 ? " ." : d.sex == 0 ? " M" : " F";
    if (layout && d.group >= 0) {
        int g = d.group;
        std::vector<std::string> parts;
        for (int i = static_cast<int>(layout->groupcovs.size()) - 1; i >= 0; --i) {
            const int q = layout->groupcovs[i];
            // Levels are peeled off from the last covariate, the fastest digit, and put in front,
            // so that they read in the order of groupcovs. realdesign decodes the group in the
            // same way.
            parts.insert(parts.begin(), study.covnames[q] + " " + study.levels[q][g % layout->grouplevels[i]]);
            g /= layout->grouplevels[i];
        }
        for (const std::string& p : parts) label += " " + p;
    }
    if (d.cohort >= 0) label += textf(" cohort %d", d.cohort);
    if (d.age >= 0) label += textf(" age %d", d.age) + (d.age == d.ageclasses ? "+" : "");
    auto year = [&](int t) {
        // Falls back to the occasion number when the study has no year for it, so a survival at 3
        // then reads "3-4".
        return t >= 1 && t <= static_cast<int>(study.years.size()) ? textf("%g", study.years[t - 1]) : textf("%d", t);
    };
    if (d.occasion > 0)
        label += " " + (d.kind == PimKind::phi ? year(d.occasion) + "-" + year(d.occasion + 1) : year(d.occasion));
    else if (d.age < 0 && d.cohort < 0 && d.trap < 0 && d.group < 0)
        label += " .";
    if (d.trap >= 0) label += d.trap ? " trap" : " no trap";
    return label;
}

RealDesign realdesign(const Structure& model, const Study& study, int r) {
    RealDesign out;
    const CellLayout& layout = model.layout;
    // The result stays off for a model without a layout and for a number that is no real
    // parameter, including 0 and the negative numbers of fixed values.
    if (!layout.on || r < 1 || r >= static_cast<int>(layout.reals.size())) return out;
    const RealData& d = layout.reals[r];
    out.on = true;
    out.kind = d.kind;
    out.sex = d.sex;
    if (d.group >= 0) {
        int g = d.group;
        for (int i = static_cast<int>(layout.groupcovs.size()) - 1; i >= 0; --i) {
            const int q = layout.groupcovs[i];
            out.groups.insert(out.groups.begin(), {study.covnames[q], study.levels[q][g % layout.grouplevels[i]]});
            g /= layout.grouplevels[i];
        }
    }
    out.cohort = d.cohort;
    out.age = d.age;
    out.ageplus = d.age >= 0 && d.age == d.ageclasses;
    out.occasion = d.occasion;
    out.trap = d.trap;
    if (d.occasion >= 1 && d.occasion <= static_cast<int>(study.years.size())) {
        out.hasyear = true;
        out.year = study.years[d.occasion - 1];
    }
    for (const auto& [q, value] : d.occvalues) out.covariates.push_back({study.occnames[q], value});
    return out;
}

namespace {

// The factor that covariate name stands for in terms (its index from 1), refused when a PREDICT
// cannot set it: not a covariate of the study, a text covariate, not in the term of kind.
Factor predictfactor(const ModelSpec& spec, const Study& study, PimKind kind, const std::string& name,
                     const std::string& what) {
    Factor f;
    auto at = [&](const std::vector<std::string>& names) {
        // Returns the place from 1, as Factor counts its indices, with 0 for a name not found. The
        // lists are tried in turn, so a name present in two of them means the individual covariate
        // first, then the occasion covariate.
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
    };
    std::vector<std::string> varying;
    for (const auto& v : study.varying) varying.push_back(v.name);
    if (const int q = at(study.covnames)) {
        if (q <= static_cast<int>(study.levels.size()) && !study.levels[q - 1].empty())
            runerror(what + name + " is a text covariate: each of its levels is a real parameter of the table already");
        f = {Factor::covariate, q};
    } else if (const int o = at(study.occnames)) {
        f = {Factor::occasion, o};
    } else if (const int v = at(varying)) {
        f = {Factor::varying, v};
    } else {
        std::string known;
        // The pointers in the braces must be of one type; as_const makes the local list match the
        // members of the const study.
        for (const std::vector<std::string>* names : {&study.covnames, &study.occnames, &std::as_const(varying)})
            for (const std::string& n : *names) known += (known.empty() ? "" : ", ") + n;
        runerror(what + "the study has no covariate " + name + (known.empty() ? "" : " (its covariates: " + known + ")"));
    }
    const Term& term = spec.term(kind);
    const bool used = std::any_of(term.effects.begin(), term.effects.end(), [&](const std::vector<Factor>& effect) {
        return std::any_of(effect.begin(), effect.end(), [&](const Factor& g) { return g.kind == f.kind && g.index == f.index; });
    });
    if (!used) runerror(what + std::string("the model's term of ") + kindname[static_cast<int>(kind)] + " does not use " + name);
    return f;
}

// The design data that the reals merged into one prediction share: a field they differ by is
// dropped (-1).
void common(RealData& into, const RealData& d) {
    // Once dropped, a field stays dropped: -1 either equals the next real's field or is set to -1
    // again. Occasion covariates survive only with the same value in both reals.
    if (into.sex != d.sex) into.sex = -1;
    if (into.group != d.group) into.group = -1;
    if (into.cohort != d.cohort) into.cohort = -1;
    if (into.age != d.age) into.age = -1;
    if (into.occasion != d.occasion) into.occasion = -1;
    if (into.trap != d.trap) into.trap = -1;
    std::erase_if(into.occvalues, [&](const auto& o) { return std::find(d.occvalues.begin(), d.occvalues.end(), o) == d.occvalues.end(); });
}

}  // namespace

std::vector<PredictRow> predictrows(const ModelSpec& spec, const Study& study, const Structure& model, PimKind kind,
                                    const std::string& name, const std::vector<double>& values, const std::string& what) {
    const Factor f = predictfactor(spec, study, kind, name, what);
    std::vector<PredictRow> out;
    std::vector<RealData> shared;
    auto add = [&](std::vector<double> row, double v, const RealData& d, const std::string& base) {
        // Fixing a covariate can make reals equal that differed by it alone. With a covariate of 1
        // and 2 at two occasions, setting it to 5 gives the same row twice, and one prediction is
        // kept. shared runs parallel to out and holds what the merged reals have in common.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i].value == v && out[i].row == row) {
                common(shared[i], d);
                return;
            }
        out.push_back({kind, base, name, v, std::move(row)});
        shared.push_back(d);
    };
    const int nyrs = study.nyrs;
    if (!model.layout.on) {
        // Only numeric covariates on survival come this way: their design entries name them by code.
        for (double v : values)
            for (int r = 1; r <= model.nrows; ++r) {
                const std::vector<PimCell> cells = pimcells(model, nyrs, r);
                if (cells.empty() || cells.front().kind != kind) continue;
                std::vector<double> row = model.desmat[r];
                // The code is the one covariates get in Builder::value, so the exact comparison
                // holds; the entry becomes a plain number and the row no longer depends on a cell
                // for this covariate.
                for (double& e : row)
                    if (e == -100.0 - f.index) e = v;
                add(std::move(row), v, RealData{}, model.slabel[r]);
            }
    } else {
        const CellLayout& layout = model.layout;
        Builder b{spec, study, nyrs, layout, std::vector<int>(study.covnames.size(), -1)};
        // Inverts groupcovs, so that grouplevel finds each text covariate at the place
        // designstructure gave it.
        for (std::size_t i = 0; i < layout.groupcovs.size(); ++i) b.groupof[layout.groupcovs[i]] = static_cast<int>(i);
        b.fixed = &f;
        const int k = static_cast<int>(kind);
        const std::vector<Column> cols = b.columns(kind, spec.term(kind), what);
        int first = 1;
        // The colon in the prefix keeps "P:" from matching "PHI:" or "PI:". The columns rebuilt
        // above have the same order and count as the model's block, so the entries can be copied
        // in from its first column.
        while (first < static_cast<int>(model.blabel.size()) &&
               model.blabel[first].rfind(std::string(kindname[k]) + ":", 0) != 0)
            ++first;
        for (double v : values) {
            b.fixedvalue = v;
            for (int r = 1; r < static_cast<int>(layout.reals.size()); ++r) {
                if (layout.reals[r].kind != kind) continue;
                // The first position that names the real.
                const auto it = std::find(layout.pim.begin(), layout.pim.end(), r);
                if (it == layout.pim.end()) continue;
                int idx = static_cast<int>(it - layout.pim.begin());
                // Undoes layout.at from the fastest index: occasion, sex, trap, cohort, group.
                // With 4 occasions and one group, cohort and trap, slot 13 gives t = 13 % 5 = 3,
                // then 13 / 5 = 2 gives sex 0, and the 1 left over is the kind, which the last
                // remainder removes.
                const int t = idx % (nyrs + 1);
                idx /= nyrs + 1;
                const int s = idx % 2;
                idx /= 2;
                const int trap = idx % layout.traps;
                idx /= layout.traps;
                const int c = idx % layout.cohorts;
                const int g = (idx / layout.cohorts) % layout.groups;
                const Position at{kind, g, kind == PimKind::pi ? t : c, trap, kind == PimKind::pi ? -1 : s, t};
                const std::vector<double> entries = b.row(at, cols);
                std::vector<double> row(static_cast<std::size_t>(model.ncols) + 1, 0.0);
                std::copy(entries.begin(), entries.end(), row.begin() + first);
                RealData d = layout.reals[r];
                // The value the study recorded no longer applies once PREDICT sets the covariate,
                // and keeping it would show two values for one name in the label.
                std::erase_if(d.occvalues, [&](const auto& o) { return f.kind == Factor::occasion && o.first == f.index - 1; });
                // The occasion was recorded because each one has its own covariate code. With that
                // code replaced by v and no time factor, it no longer describes the prediction.
                if (f.kind == Factor::varying && !uses(spec.term(kind), Factor::time)) d.occasion = -1;
                add(std::move(row), v, d, "");
            }
        }
        // Labels wait until all reals are merged, since each merge can still drop a field from
        // shared.
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::string label = reallabel(shared[i], study, &layout);
            if (label.size() > 2 && label.compare(label.size() - 2, 2, " .") == 0)
                label.resize(label.size() - 2);
            for (const auto& [q, value] : shared[i].occvalues) label += " " + study.occnames[q] + textf("=%g", value);
            out[i].label = label;
        }
    }
    // Runs for both branches, so each label ends with the covariate and the value it was set to.
    for (PredictRow& p : out) p.label += " " + name + "=" + textf("%g", p.value);
    return out;
}
