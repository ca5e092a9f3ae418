// makestructure: a ModelSpec made into PIMs, a design and its labels, as the PIM block reader would
// read the block the model stands for, without the text.
#include "makestructure.h"

#include <algorithm>

#include "../core/errors.h"
#include "../core/textf.h"

namespace {

// Turns each term of a ModelSpec into a Shape, numbers one real parameter for every distinct group
// of cells the shape keeps apart, and then lays design columns over those numbers. makestructure
// drives this: it hands a spec that needs design data to designstructure, and otherwise passes the
// terms through shapeof before it fills a PIM, so a bad term ends the run first. Design rows can
// be made only once the cells are numbered, since each row belongs to one real parameter.
constexpr PimKind kinds[] = {PimKind::phi, PimKind::p, PimKind::pi, PimKind::dlta};
// Indexed by the integer value of a PimKind, as the shapes in makestructure are, so the names must
// stay in the enumerators' order.
const char* const kindname[] = {"PHI", "P", "PI", "DLTA"};

// What a term distinguishes, from its effects.
struct Shape {
    // Under sex + time both flags are set as well: the PIM still gets one real per sex and
    // occasion, and only the design matrix makes the effects additive.
    bool sex = false, time = false;  // the groups it makes
    bool additive = false;           // sex + time: effects on the link scale
    std::vector<int> covs;           // covariates (1-based positions)
};

// Falls back to a numbered name when q is out of range, because shapeof builds its message text
// before it has checked the index.
std::string covname(const Study& study, int q) {
    return q >= 1 && q <= static_cast<int>(study.covnames.size()) ? study.covnames[q - 1] : textf("covariate%d", q);
}

// Sorts the effects into sex, time, their product and covariates, then derives the groups from
// which of these occurred. An empty effect (the "." term) sets nothing, which leaves one real
// parameter for the whole kind.
Shape shapeof(PimKind kind, const Term& term, const Study& study) {
    const int k = static_cast<int>(kind);
    const std::string what = std::string("MODEL ") + kindname[k] + "(" + termtext(term, study) + "): ";
    Shape shape;
    if (term.constant) {
        // Written as a negated range test so that NaN is refused too.
        if (!(term.value >= 0.0 && term.value <= 1.0))
            runerror(what + "a constant is written =v with v a probability, 0 to 1");
        // The default shape has no groups and no covariates, so a constant term never asks for a
        // design matrix.
        return shape;
    }
    bool sexpart = false, timepart = false, sextime = false;
    for (const std::vector<Factor>& effect : term.effects) {
        const bool cov = std::any_of(effect.begin(), effect.end(), [](const Factor& f) { return f.kind == Factor::covariate; });
        if (cov) {
            if (effect.size() != 1) runerror(what + "a covariate enters alone, as a term added to the others");
            const int q = effect[0].index;
            if (q < 1 || q > static_cast<int>(study.covnames.size()) || q > maxcov)
                runerror(what + textf("covariate %d is not one of the study's %d", q, static_cast<int>(study.covnames.size())));
            if (kind != PimKind::phi) runerror(what + "covariates may enter survival only (PHI)");
            shape.covs.push_back(q);
            continue;
        }
        const bool s = std::any_of(effect.begin(), effect.end(), [](const Factor& f) { return f.kind == Factor::sex; });
        const bool t = std::any_of(effect.begin(), effect.end(), [](const Factor& f) { return f.kind == Factor::time; });
        if (s && t) sextime = true;
        else if (s) sexpart = true;
        else if (t) timepart = true;
    }
    // The product already gives each sex and occasion its own real parameter, so a main effect
    // beside it would add nothing.
    if (sextime && (sexpart || timepart)) runerror(what + "sex*time already holds sex and time");
    shape.additive = sexpart && timepart;
    shape.sex = sexpart || sextime;
    shape.time = timepart || sextime;
    if (kind == PimKind::pi && shape.sex) runerror(what + "the sex proportion takes . or time");
    if ((kind == PimKind::pi || kind == PimKind::dlta) && shape.additive)
        runerror(what + kindname[k] + " takes ., " + (kind == PimKind::dlta ? "sex, time or sex*time" : "time"));
    return shape;
}

// The occasions of a kind's cells, by position: survival t = 1..T-1 (the interval from t), capture
// t = 2..T, the others t = 1..T.
int firstoccasion(PimKind kind) { return kind == PimKind::p ? 2 : 1; }
// Survival belongs to intervals, one fewer than the occasions: with nyrs = 4 it has t = 1..3 and
// capture t = 2..4.
int lastoccasion(PimKind kind, int nyrs) { return kind == PimKind::phi ? nyrs - 1 : nyrs; }
std::string occasionlabel(PimKind kind, int t) {
    return kind == PimKind::phi ? textf("%d-%d", t, t + 1) : textf("%d", t);
}

// One real parameter: its kind, sex (-1: both) and occasion (0: all).
struct Real {
    PimKind kind;
    int sex, time;
};

// The sex part is left out for PI, whose reals carry no sex; a dot stands for both sexes or for
// all occasions.
std::string reallabel(const Real& r) {
    std::string label = kindname[static_cast<int>(r.kind)];
    if (r.kind != PimKind::pi) label += r.sex < 0 ? " ." : r.sex == 0 ? " M" : " F";
    label += r.time == 0 ? " ." : " " + occasionlabel(r.kind, r.time);
    return label;
}

std::string factortext(const Factor& f, const Study& study) {
    switch (f.kind) {
    case Factor::sex: return "sex";
    case Factor::time: return "time";
    case Factor::cohort: return "cohort";
    case Factor::trap: return "trap";
    case Factor::age: return textf("age(%d)", f.index);
    case Factor::occasion:
        return f.index >= 1 && f.index <= static_cast<int>(study.occnames.size()) ? study.occnames[f.index - 1]
                                                                                 : textf("occasion%d", f.index);
    case Factor::varying:
        return f.index >= 1 && f.index <= static_cast<int>(study.varying.size()) ? study.varying[f.index - 1].name
                                                                                : textf("varying%d", f.index);
    default: return covname(study, f.index);
    }
}

}  // namespace

// An empty effect and a term without effects both print as ".". A constant is printed with %g, six
// significant digits, so the text is for reading and not an exact copy of the value.
std::string termtext(const Term& term, const Study& study) {
    if (term.constant) return textf("=%g", term.value);
    std::string text;
    for (const std::vector<Factor>& effect : term.effects) {
        std::string product;
        for (const Factor& f : effect)
            product += (product.empty() ? "" : "*") + factortext(f, study);
        text += (text.empty() ? "" : "+") + (product.empty() ? std::string(".") : product);
    }
    return text.empty() ? "." : text;
}

namespace {

// Whether spec needs its design data: more than sex, occasion and numeric covariates alone on
// survival, or a study with intervals of unequal length.
bool designdata(const ModelSpec& spec, const Study& study) {
    // Unequal intervals decide alone, whatever the terms are, even when all of them are constants.
    if (!study.intervals.empty()) return true;
    for (PimKind kind : kinds) {
        const Term& term = spec.term(kind);
        if (term.constant || (kind == PimKind::dlta && spec.delta == DeltaOption::none)) continue;
        for (const std::vector<Factor>& effect : term.effects)
            for (const Factor& f : effect) {
                if (f.kind != Factor::sex && f.kind != Factor::time && f.kind != Factor::covariate) return true;
                if (f.kind == Factor::covariate) {
                    if (kind != PimKind::phi || effect.size() != 1) return true;
                    // A covariate with text levels needs contrast columns, not one numeric column.
                    // An index outside levels is passed over here; shapeof reports one that names
                    // no covariate.
                    if (f.index >= 1 && f.index <= static_cast<int>(study.levels.size()) && !study.levels[f.index - 1].empty())
                        return true;
                }
            }
    }
    return false;
}

}  // namespace

Structure emptystructure(const ModelSpec& spec, int nyrs) {
    Structure model;
    model.piopt = spec.pi;
    model.dltaopt = spec.delta;
    // Rows are nyrs long for every kind, though survival and capture fill only nyrs - 1 positions;
    // the last one keeps 0. Under DELTAnone the sexing rows stay 0 throughout.
    for (auto& row : model.jsrv) row.assign(nyrs, 0);
    for (auto& row : model.jp) row.assign(nyrs, 0);
    model.jpi.assign(nyrs, 0);
    for (auto& row : model.jdlta) row.assign(nyrs, 0);
    return model;
}

Structure makestructure(const ModelSpec& spec, const Study& study) {
    const int nyrs = study.nyrs;
    // With fewer than two occasions there would be no survival interval and no capture occasion to
    // number.
    if (nyrs < 2) runerror("a model needs the study: PROC MODEL (with NYRS) must come before it");
    if (designdata(spec, study)) return designstructure(spec, study);
    const bool deltanone = spec.delta == DeltaOption::none;
    Shape shapes[4];
    for (PimKind kind : kinds)
        if (kind != PimKind::dlta || !deltanone) shapes[static_cast<int>(kind)] = shapeof(kind, spec.term(kind), study);

    Structure model = emptystructure(spec, nyrs);
    std::vector<double> fixed;  // the constants of PIM values -2, -3, ...

    // Real parameters and the PIM value of every cell, in the reading order of the block.
    std::vector<Real> reals(1);
    // Returns the PIM value of one cell, adding a real parameter or a fixed constant when the cell
    // is the first to need it. Numbers therefore follow the order of the calls: with PHI(sex) and
    // P(.), survival is 1 for males and 2 for females, and capture is 3.
    auto valueof = [&](PimKind kind, int sex, int t) -> int {
        const Term& term = spec.term(kind);
        if (term.constant) {
            if (term.value == 0.0) return 0;
            if (term.value == 1.0) return -1;
            // Constants are shared on exact equality. With P(=0.5), PI(=0.3) and DLTA(=0.5) the
            // values are -2, -3 and -2 again.
            auto found = std::find(fixed.begin(), fixed.end(), term.value);
            // The insertion may move the vector's storage, so found must be taken anew from insert
            // before the subtraction below.
            if (found == fixed.end()) found = fixed.insert(fixed.end(), term.value);
            return -2 - static_cast<int>(found - fixed.begin());
        }
        const Shape& shape = shapes[static_cast<int>(kind)];
        // Whatever the shape does not distinguish is set to the "all" marker, so cells of one
        // group give equal keys and find the same real in the search.
        Real real{kind, shape.sex ? sex : -1, shape.time ? t : 0};
        for (std::size_t i = 1; i < reals.size(); ++i)
            if (reals[i].kind == real.kind && reals[i].sex == real.sex && reals[i].time == real.time)
                return static_cast<int>(i);
        reals.push_back(real);
        return static_cast<int>(reals.size()) - 1;
    };
    for (PimKind kind : kinds) {
        if (kind == PimKind::dlta && deltanone) continue;
        for (int s = 0; s < (kind == PimKind::pi ? 1 : 2); ++s)
            for (int t = firstoccasion(kind); t <= lastoccasion(kind, nyrs); ++t) {
                const int v = valueof(kind, kind == PimKind::pi ? -1 : s, t);
                // The offsets put each kind's first occasion at index 0: t - 2 for capture, which
                // starts at occasion 2, and t - 1 for the others.
                switch (kind) {
                case PimKind::phi: model.jsrv[s][t - 1] = v; break;
                case PimKind::p: model.jp[s][t - 2] = v; break;
                case PimKind::pi: model.jpi[t - 1] = v; break;
                case PimKind::dlta: model.jdlta[s][t - 1] = v; break;
                }
            }
    }
    // reals[0] is a placeholder that keeps the numbering 1-based, so it is not counted.
    const int rows = static_cast<int>(reals.size()) - 1;
    model.nrows = model.nreal = rows;
    model.slabel.resize(static_cast<std::size_t>(rows) + 2);
    // Positions 0 and rows + 1 keep these generic names; the next loop replaces the ones between.
    for (int i = 0; i <= rows + 1; ++i) model.slabel[i] = textf("Parameter%d", i);
    for (int i = 1; i <= rows; ++i) model.slabel[i] = reallabel(reals[i]);

    // The columns of a design matrix, when a term needs one.
    bool matrix = false;
    // One additive term or covariate puts every kind into the matrix, since a structure has a
    // single design type for all its rows.
    for (const Shape& shape : shapes) matrix = matrix || shape.additive || !shape.covs.empty();
    std::vector<std::vector<double>> entries(rows + 1);
    if (matrix) {
        model.blabel.assign(1, "");
        for (PimKind kind : kinds) {
            const int k = static_cast<int>(kind);
            if ((kind == PimKind::dlta && deltanone) || spec.term(kind).constant) continue;
            const Shape& shape = shapes[k];
            std::vector<int> mine;  // the reals of this kind
            for (int i = 1; i <= rows; ++i)
                if (reals[i].kind == kind) mine.push_back(i);
            // blabel[0] is empty, so the size of blabel is the number of the next column, here the
            // first of this kind.
            const int first = static_cast<int>(model.blabel.size());
            if (shape.additive) {
                model.blabel.push_back(std::string(kindname[k]) + ":(Intercept)");
                model.blabel.push_back(std::string(kindname[k]) + ":sex F");
                const int t0 = firstoccasion(kind);
                for (int t = t0 + 1; t <= lastoccasion(kind, nyrs); ++t)
                    model.blabel.push_back(std::string(kindname[k]) + ":time " + occasionlabel(kind, t));
                for (int i : mine) {
                    std::vector<double> row(model.blabel.size(), 0.0);
                    row[first] = 1;
                    if (reals[i].sex == 1) row[first + 1] = 1;
                    // Males at the first occasion are the reference, with the intercept alone. For
                    // survival with nyrs = 4 the columns are first (intercept), first + 1 (sex F),
                    // first + 2 (2-3) and first + 3 (3-4); the real of time 3 sets first + 1 + 3 -
                    // 1 = first + 3.
                    if (reals[i].time > t0) row[first + 1 + reals[i].time - t0] = 1;
                    entries[i] = row;
                }
            } else {
                // Without effects to sum, each real gets a column of its own, an identity block
                // inside the matrix.
                for (int i : mine) {
                    model.blabel.push_back(model.slabel[i]);
                    entries[i].assign(model.blabel.size(), 0.0);
                    entries[i].back() = 1;
                }
            }
            for (int q : shape.covs) {
                model.blabel.push_back(std::string(kindname[k]) + ":" + covname(study, q));
                for (int i : mine) {
                    entries[i].resize(model.blabel.size(), 0.0);
                    // Not a coefficient but a reference: an entry below -100 names a covariate, so
                    // covariate 1 is stored as -101. All reals of the kind share the column, hence
                    // one slope for all of them.
                    entries[i].back() = -100 - q;
                }
            }
        }
        model.ncols = static_cast<int>(model.blabel.size()) - 1;
        model.idmat = Design::matrix;
    } else {
        model.ncols = rows;
        model.idmat = Design::identity;
    }
    model.desmat.assign(static_cast<std::size_t>(rows) + 1, std::vector<double>(static_cast<std::size_t>(model.ncols) + 1, 0.0));
    if (matrix) {
        // A row is only as long as the columns known when its kind was done; the bound on its size
        // leaves the columns of later kinds at 0.
        for (int i = 1; i <= rows; ++i)
            for (int c = 1; c <= model.ncols && c < static_cast<int>(entries[i].size()); ++c) model.desmat[i][c] = entries[i][c];
    } else {
        for (int q = 1; q <= rows; ++q) model.desmat[q][q] = 1.0;
    }

    // Constants 0 and 1 first, then the constants of the terms; -2 stands where none is given, as
    // at the start of every PROC ESTIMATE.
    model.fix[1] = 0.0;
    model.fix[2] = 1.0;
    model.fix[3] = -2.0;
    // Matches valueof: the constant at index k has PIM value -2 - k, which ss looks up as fix[1 -
    // i] = fix[k + 3]. The first one overwrites the -2 placeholder.
    for (std::size_t k = 0; k < fixed.size(); ++k) model.fix[k + 3] = fixed[k];
    // The count includes the constants 0 and 1, so it is 2 when no term gives another.
    model.nfixed = fixed.empty() ? 2 : static_cast<int>(fixed.size()) + 2;
    return model;
}
