// The reference forms of ss, est and cspool (see reference.h): the code as it stood before the
// fast forms replaced it, changed only in its names.
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/textf.h"
#include "model/covariate.h"
#include "model/link.h"

namespace reference {

namespace {

int len(const auto& v) { return static_cast<int>(v.size()); }

// Grows a table and never shrinks it, so the work tables in Likelihood keep their storage and old
// contents from one call of est to the next. Code that reads an entry must have written it in the
// same call.
template <typename T>
void room(std::vector<T>& row, int entries) {
    if (len(row) < entries) row.resize(entries);
}

// An empty table gives -1, so a test of the form i > lastindex(size) rejects index 0 as well,
// without mixing signed and unsigned numbers.
int lastindex(std::size_t size) { return static_cast<int>(size) - 1; }

// ---- ss: every design column summed ----

[[noreturn]] void beyond(int i, int bound) {
    runerror("S(I) IN CELL PROBABILITY WITH I>NPAR (" + std::to_string(i) + ">" + std::to_string(bound) + ")");
}

// A design entry is either a plain number, returned as it is, or a code that stands for a
// covariate, whose value is then read from the given cohort and cell. The cohort is tested before
// the cell because the cell test already indexes icov by cohort.
double entry(const Likelihood& lik, double e, int i, int icoht, int icls) {
    if (!covariate(e)) return e;
    int code = covcode(e);
    if (code < 0) internalerror("ss", textf("design entry %g of row %d names no covariate", e, i));
    const Study& study = *lik.study;
    if (icoht < 0 || icoht > lastindex(study.icov.size()) || icls < 0 || icls > lastindex(study.icov[icoht].size()))
        internalerror("ss", "covariate of row " + std::to_string(i) + " asked for cell " + std::to_string(icls) +
                                     " of cohort " + std::to_string(icoht) + ", which has no covariates");
    return study.icov[icoht][icls][code];
}

}  // namespace

double ss(const Likelihood& lik, int i, int icoht, int icls) {
    const Structure& model = *lik.model;
    int bound = model.nreal;
    // A row count of zero sets no limit of its own; otherwise the smaller of the two counts holds.
    if (model.nrows > 0) bound = std::min(bound, model.nrows);
    if (i > bound) beyond(i, bound);

    // Values of zero and below index the constants backwards from 1: 0 reads fix[1], -1 reads
    // fix[2], -2 reads fix[3]. They are returned without passing through the link.
    if (i <= 0) {
        if (1 - i > lastindex(model.fix.size()))
            internalerror("ss", "PIM value " + std::to_string(i) + " names no fixed constant");
        return model.fix[1 - i];
    }

    double x = 0.0;
    // Without a link the parameter is returned directly, whatever the design; with an identity
    // design it becomes the linear predictor and still goes through linkreal.
    if (lik.itrans == Link::none || model.idmat == Design::identity) {
        if (i > lastindex(lik.par.size()))
            internalerror("ss", textf("working vector holds %d entries, real parameter %d needs more",
                                           lastindex(lik.par.size()), i));
        if (lik.itrans == Link::none) return lik.par[i];
        x = lik.par[i];
    } else {
        if (i > lastindex(model.desmat.size()))
            internalerror("ss", "real parameter " + std::to_string(i) + " has no design row");
        const std::vector<double>& row = model.desmat[i];
        if (model.ncols > lastindex(row.size()) || model.ncols > lastindex(lik.par.size()))
            internalerror("ss", "design row " + std::to_string(i) + " or the working vector holds fewer than NCOLS=" +
                                         std::to_string(model.ncols) + " entries");
        // Adds strictly from left to right, with zero entries included: a zero times an infinite
        // or NaN parameter gives NaN, and another order could round differently. prepare and
        // cellsurvival reproduce this sum term by term.
        for (int c = 1; c <= model.ncols; ++c) x = x + lik.par[c] * entry(lik, row[c], i, icoht, icls);
    }

    return linkreal(lik.itrans, x);
}

namespace {

// ---- est: the closing factors of a cell ----

double known(const Likelihood& lik, const cellpath& cell, int s, double p1, double chi, bool dlta) {
    // The factors are applied in a fixed order, chi, then pi, then delta, since regrouping the
    // products could change the last bits. Sex 0 takes pi and sex 1 takes 1 - pi, but only under
    // PiOption::all.
    int f = cell.fcap;
    p1 = chi * p1;
    if (lik.model->piopt == PiOption::all) p1 = (s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f]) * p1;
    if (dlta) p1 = (cell.ufirst ? 1.0 - lik.estdlt[s][f] : lik.estdlt[s][f]) * p1;
    // Adding 0.0 changes only a negative zero, which becomes positive zero.
    return p1 + 0.0;
}

// Handles an animal whose sex is not known: the two path products, one computed as each sex, are
// weighted by pi and 1 - pi and added. The inner parentheses fix the rounding, so keep them when
// editing.
double mixture(const Likelihood& lik, int f, double p1, double p2, double chi0, double chi1, bool dlta) {
    double pi = lik.estpi[f];
    if (dlta) {
        p1 = p1 * ((1.0 - lik.estdlt[0][f]) * (pi * chi0));
        p2 = p2 * ((1.0 - lik.estdlt[1][f]) * ((1.0 - pi) * chi1));
    } else {
        p1 = p1 * (pi * chi0);
        p2 = p2 * ((1.0 - pi) * chi1);
    }
    return p1 + p2;
}

// ---- est: the cells whose survival depends on their covariates, read by cohort ----

bool prepare(Likelihood& lik, const int lastdep[2]) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    int bound = model.nreal;
    if (model.nrows > 0 && model.nrows < bound) bound = model.nrows;
    if (lik.itrans == Link::none || model.ncols >= len(lik.par) || bound >= len(model.desmat)) return false;
    if (study.ncoht >= len(study.icov)) return false;
    for (int c = 1; c <= study.ncoht; ++c)
        if (study.nclass[c] - 1 >= len(study.icov[c])) return false;

    room(lik.estrowat, bound + 1);
    room(lik.estcell, bound + 1);
    room(lik.estmark, bound + 1);
    // Clears every parameter to be used before any list is built. The marks must go too, because
    // estcell still holds survivals computed from the previous call's parameters.
    for (int g = 0; g < 2; ++g)
        for (int t = 1; t <= lastdep[g]; ++t)
            if (lik.estdep[g][t]) {
                int v = model.jsrv[g][t - 1];
                if (v > bound) return false;
                lik.estrowat[v] = -1;
                lik.estmark[v] = 0;
            }
    lik.estterm.clear();
    for (int g = 0; g < 2; ++g)
        for (int t = 1; t <= lastdep[g]; ++t) {
            int v = model.jsrv[g][t - 1];
            // One real parameter may stand at several occasions or in both sexes; its list is
            // built at the first of them and shared by the rest.
            if (!lik.estdep[g][t] || lik.estrowat[v] >= 0) continue;
            const std::vector<double>& row = model.desmat[v];
            if (model.ncols >= len(row)) return false;
            int at = len(lik.estterm);
            lik.estrowat[v] = at;
            double x = 0.0;
            int col = 1;
            // Plain columns ahead of the first covariate are the same for every cell, so they
            // collapse into one starting value. Plain columns after it stay separate terms,
            // because folding them in would change the order of addition.
            for (; col <= model.ncols && !covariate(row[col]); ++col) x = x + lik.par[col] * row[col];
            lik.estterm.push_back(x);
            // Holds the place of the term count. For entries 1, 0, covariate code 2, 3 and finite
            // parameters b1 to b4, the finished list is b1, 2, 2, b3, -1, 3*b4: start, count, then
            // one pair a term.
            lik.estterm.push_back(0.0);
            int terms = 0;
            for (; col <= model.ncols; ++col) {
                double e = row[col], b = lik.par[col];
                if (covariate(e)) {
                    int code = covcode(e);
                    if (code < 0) return false;
                    lik.estterm.push_back(code);
                    lik.estterm.push_back(b);
                } else if (e == 0.0 && std::isfinite(b)) {
                    continue;
                } else {
                    // Covariate codes are zero or more here, so -1 marks a pair whose second
                    // number is a finished product.
                    lik.estterm.push_back(-1.0);
                    lik.estterm.push_back(b * e);
                }
                ++terms;
            }
            lik.estterm[at + 1] = terms;
        }
    return true;
}

// Replays the list that prepare built for v, so prepare must have run with the current parameters
// and v must be one of the dependent survivals. The pairs are added in column order, as ss does.
double cellsurvival(const Likelihood& lik, int v, const std::array<double, maxcov>& cov) {
    const double* term = lik.estterm.data() + lik.estrowat[v];
    double x = term[0];
    int terms = static_cast<int>(term[1]);
    term += 2;
    for (int k = 0; k < terms; ++k, term += 2)
        x = x + (term[0] < 0.0 ? term[1] : term[1] * cov[static_cast<int>(term[0])]);
    return linkreal(lik.itrans, x);
}

// Overwrites only the dependent positions of estphi; the others keep the values est put there.
// With fast set, a survival already computed under the same stamp is reused, which is right only
// if cells sharing a stamp have equal covariates.
void cellphi(Likelihood& lik, int g, int from, int lastdep, int c, int j, bool fast, int stamp) {
    std::vector<double>& phi = lik.estphi[g];
    const std::vector<char>& dep = lik.estdep[g];
    const std::vector<int>& jsrv = lik.model->jsrv[g];
    for (int t = lastdep; t >= from; --t) {
        if (!dep[t]) continue;
        int v = jsrv[t - 1];
        if (!fast) {
            phi[t] = reference::ss(lik, v, c, j);
        } else if (lik.estmark[v] == stamp) {
            phi[t] = lik.estcell[v];
        } else {
            phi[t] = lik.estcell[v] = cellsurvival(lik, v, lik.study->icov[c][j]);
            lik.estmark[v] = stamp;
        }
    }
}

// Gives the chance of not being seen after occasion l. Past the last dependent interval the shared
// table already holds it; otherwise the recurrence is carried on in a local variable from
// chi[lastdep], so the table stays fit for the next cell.
double cellchi(const Likelihood& lik, int g, int l, int lastdep) {
    const std::vector<double>& phi = lik.estphi[g];
    const std::vector<double>& pg = lik.estp[g];
    if (l > lastdep) return lik.chi[g][l - 1];
    double chi = lik.chi[g][lastdep];
    for (int t = lastdep; t >= l; --t) chi = (1.0 - pg[t + 1]) * phi[t] * chi + 1.0 - phi[t];
    return chi;
}

double pathproduct(const Likelihood& lik, int g, const cellpath& cell) {
    const int stride = (lik.study->nyrs + 1) * path_codes;
    const double* phi = lik.estphi[g].data();
    const double* cap = lik.estcap.data() + g * stride;
    const double* sx = lik.estsex.data() + g * stride;
    const unsigned char* code = lik.hist->histcodes.data() + cell.codes;
    double p1 = 1.0;
    // Survival over the interval from t - 1 goes with the capture factor of occasion t. An animal
    // last caught at its first capture has an empty loop and the product 1. The grouping inside
    // the parentheses matches the products stored by factors.
    for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) {
        int at = t * path_codes + *code;
        p1 = p1 * (phi[t - 1] * cap[at] * sx[at]);
    }
    return p1;
}

double covcell(Likelihood& lik, int k, int c, int j, bool dlta, const int lastdep[2], bool fast,
               int stamp) {
    const cellpath& cell = lik.hist->cells[k];
    int f = cell.fcap, l = cell.lcap;
    // The slow route evaluates both sexes from the first interval on, so a fault in a position
    // this cell does not use is still reported. The fast route starts at the first capture, the
    // earliest interval the cell needs, and for a known sex fills that sex alone.
    if (!fast)
        for (int g = 0; g < 2; ++g) cellphi(lik, g, 1, lastdep[g], c, j, false, stamp);
    if (cell.sex < 0) {
        for (int g = 0; g < 2 && fast; ++g) cellphi(lik, g, f, lastdep[g], c, j, true, stamp);
        double p1 = pathproduct(lik, 0, cell), p2 = pathproduct(lik, 1, cell);
        return mixture(lik, f, p1, p2, cellchi(lik, 0, l, lastdep[0]), cellchi(lik, 1, l, lastdep[1]), dlta);
    }
    int s = cell.sex;
    if (fast) cellphi(lik, s, f, lastdep[s], c, j, true, stamp);
    return known(lik, cell, s, pathproduct(lik, s, cell), cellchi(lik, s, l, lastdep[s]), dlta);
}

// Leaves estphi and the lower part of chi as the given cell determines them, since cellchi never
// writes its results back. The loop must run downwards because each step reads the chi stored by
// the one before.
void lastchi(Likelihood& lik, int c, int j, const int lastdep[2], bool fast, int stamp) {
    for (int g = 0; g < 2; ++g) {
        if (lastdep[g] == 0) continue;
        cellphi(lik, g, 1, lastdep[g], c, j, fast, stamp);
        std::vector<double>& chi = lik.chi[g];
        const std::vector<double>& phi = lik.estphi[g];
        const std::vector<double>& pg = lik.estp[g];
        for (int t = lastdep[g]; t >= 1; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }
}

void covariatecells(Likelihood& lik, bool dlta, const int lastdep[2]) {
    const Study& study = *lik.study;
    const Histories& hist = *lik.hist;
    bool fast = prepare(lik, lastdep);
    if (fast) {
        for (int i = 0; i < len(hist.covorder); ++i) {
            // The position within the cohort is counted from 1: with cellfirst[c] = 10, k = 12
            // gives j = 3. Results are filed under c and j, so the visiting order does not affect
            // the sums that est takes later.
            int k = hist.covorder[i], c = hist.cells[k].cohort, j = k - hist.cellfirst[c] + 1;
            lik.p[c][j] = covcell(lik, k, c, j, dlta, lastdep, true, hist.covgroup[i]);
        }
    } else {
        for (int c = 1; c <= study.ncoht; ++c)
            for (int j = 1; j < study.nclass[c]; ++j)
                lik.p[c][j] = covcell(lik, hist.cellfirst[c] + j - 1, c, j, dlta, lastdep, false, 0);
    }
    // Finds the last cell in cohort order, passing over cohorts that have only the closing cell,
    // so that the tables end in the same state whichever route was taken.
    int lastc = 0;
    for (int c = 1; c <= study.ncoht; ++c)
        if (study.nclass[c] > 1) lastc = c;
    if (lastc > 0) lastchi(lik, lastc, study.nclass[lastc] - 1, lastdep, fast, -1);
}

// ---- est: the rest ----

bool celldependent(const Likelihood& lik, int v) {
    const Structure& model = *lik.model;
    if (v <= 0 || lik.itrans == Link::none || model.idmat == Design::identity || v >= len(model.desmat)) return false;
    const std::vector<double>& row = model.desmat[v];
    for (int c = 1; c <= model.ncols && c < len(row); ++c)
        if (covariate(row[c])) return true;
    return false;
}

void needpim(const std::vector<int>& row, int needed, const char* name, int sex, int nyrs) {
    if (len(row) < needed) {
        std::string who = std::string(name) + " PIM" + (sex < 0 ? "" : " of sex " + std::to_string(sex));
        internalerror("est", who + " holds " + std::to_string(len(row)) + " values, NYRS=" +
                                      std::to_string(nyrs) + " needs " + std::to_string(needed));
    }
}

// Compares the table sizes before est starts, since the later loops index them without further
// checks.
void checktables(const Likelihood& lik) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    const Histories& hist = *lik.hist;
    int years = study.nyrs;
    for (int g = 0; g < 2; ++g) {
        needpim(model.jsrv[g], years - 1, "PHI", g, years);
        needpim(model.jp[g], years - 1, "P", g, years);
        if (model.dltaopt != DeltaOption::none) needpim(model.jdlta[g], years, "DLTA", g, years);
    }
    needpim(model.jpi, years, "PI", -1, years);
    if (study.ncoht >= len(study.nclass) || study.ncoht >= len(study.obs) || study.ncoht >= len(lik.p) ||
        study.ncoht >= len(study.caphis))
        internalerror("est", "cohort tables hold fewer than NCOHT=" + std::to_string(study.ncoht) + " cohorts");
    int cohorts = study.ncoht > 0 ? study.ncoht : 0;
    // The index has one entry a cohort from 1, plus an unused entry 0 and a closing one that
    // equals the number of parsed cells.
    if (len(hist.cellfirst) != cohorts + 2 || hist.cellfirst[cohorts + 1] != len(hist.cells))
        internalerror("est", "the parsed histories are not those of the study");
    for (int c = 1; c <= study.ncoht; ++c) {
        int cells = study.nclass[c];
        // Each cohort has one parsed history fewer than it has cells: the last cell has no
        // history, and est fills it in itself.
        if (cells < 1 || cells >= len(study.obs[c]) || cells >= len(lik.p[c]) || cells >= len(study.caphis[c]) ||
            hist.cellfirst[c + 1] - hist.cellfirst[c] != cells - 1)
            internalerror("est", "cell tables of cohort " + std::to_string(c) + " do not hold its " +
                                          std::to_string(cells) + " cells");
    }
}

// Tabulates, for each sex, occasion and path code, the capture and sexing factors, so that a
// cell's probability becomes a chain of lookups. It needs estp, estdlt, estdep and the plain
// entries of estphi to be filled first.
void factors(Likelihood& lik, bool dlta) {
    const int years = lik.study->nyrs, stride = (years + 1) * path_codes;
    room(lik.estcap, 2 * stride);
    room(lik.estsex, 2 * stride);
    room(lik.estfac, 2 * stride);
    bool after = dlta && lik.model->dltaopt != DeltaOption::delta2;
    for (int g = 0; g < 2; ++g)
        for (int t = 2; t <= years; ++t) {
            int at = g * stride + t * path_codes;
            double* cap = lik.estcap.data() + at;
            double* sx = lik.estsex.data() + at;
            double p = lik.estp[g][t];
            double d = dlta ? lik.estdlt[g][t] : 0.0;
            cap[0] = 1.0 - p, sx[0] = 1.0;
            cap[1] = p, sx[1] = dlta ? 1.0 - d : 1.0;
            cap[2] = p, sx[2] = dlta ? d : 1.0;
            cap[3] = p, sx[3] = after ? 1.0 - d : 1.0;
            cap[4] = p, sx[4] = after ? d : 1.0;
            cap[5] = 1.0 - p, sx[5] = 1.0;
            // These codes carry the sexing factor inside cap, unlike codes 1 to 4. With p = 0.6
            // and d = 0.1, code 1 stores 0.6 and 0.9, while code 6 stores 0.54 and 1; the grouping
            // can affect rounding.
            cap[6] = cap[7] = dlta ? p * (1.0 - d) : p;
            sx[6] = sx[7] = 1.0;
            // A dependent survival has no single value, so its row of estfac is left unwritten.
            // Only cohortcells reads estfac, and est calls it only when no survival is dependent.
            if (lik.estdep[g][t - 1]) continue;
            double phi = lik.estphi[g][t - 1];
            double* fac = lik.estfac.data() + at;
            for (int k = 0; k < path_codes; ++k) fac[k] = phi * cap[k] * sx[k];
        }
}

void cohortcells(Likelihood& lik, int c, bool dlta) {
    const Histories& hist = *lik.hist;
    const int stride = (lik.study->nyrs + 1) * path_codes;
    const double* fac = lik.estfac.data();
    const unsigned char* codes = hist.histcodes.data();
    const double* chi0 = lik.chi[0].data();
    const double* chi1 = lik.chi[1].data();
    double* pc = lik.p[c].data();
    const cellpath* cell = hist.cells.data() + hist.cellfirst[c];
    const int cells = lik.study->nclass[c];
    for (int j = 1; j < cells; ++j, ++cell) {
        int f = cell->fcap, l = cell->lcap;
        const unsigned char* code = codes + cell->codes;
        double p1 = 1.0;
        if (cell->sex < 0) {
            double p2 = 1.0;
            const double* row = fac + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) {
                p1 = p1 * row[*code];
                // The same occasion and code for sex 1 lie exactly one stride further on.
                p2 = p2 * row[stride + *code];
            }
            pc[j] = mixture(lik, f, p1, p2, chi0[l - 1], chi1[l - 1], dlta);
        } else {
            int s = cell->sex;
            const double* row = fac + s * stride + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) p1 = p1 * row[*code];
            pc[j] = known(lik, *cell, s, p1, lik.chi[s][l - 1], dlta);
        }
    }
}

// Evaluates PI through ss because estpi is not yet filled when est calls this.
void dump(Likelihood& lik, Sink& sink) {
    const Study& study = *lik.study;
    sink.trace(textf("nyrs,ncoht,piopt,dltaopt=%d,%d,%d,%d\n", study.nyrs, study.ncoht,
                     static_cast<int>(lik.model->piopt), static_cast<int>(lik.model->dltaopt)));
    sink.trace("pi=");
    for (int t = 1; t <= study.nyrs; ++t) sink.trace(textf(" %f", reference::ss(lik, lik.model->jpi[t - 1], 1, 1)));
    sink.trace("\n");
    lik.dumped.push_back(lik.itrans);
}

}  // namespace

double est(Likelihood& lik, Sink& sink, const std::vector<double>& ppar) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    int years = study.nyrs;
    // Parameters are counted from 1 and entry 0 is unused, so NEST=3 needs a vector of four
    // entries.
    if (len(ppar) <= lik.nest)
        internalerror("est", "working vector holds " + std::to_string(len(ppar) - 1) + " parameters, NEST=" +
                                      std::to_string(lik.nest));
    room(lik.par, lik.nest + 1);
    for (int i = 1; i <= lik.nest; ++i) lik.par[i] = ppar[i];
    double eps = std::pow(10.0, -lik.nsig);
    if (lik.nfcalls <= 1) sink.trace(textf("nsig=%d\n", lik.nsig));
    lik.nfcalls++;

    checktables(lik);
    if (lik.debug > 0 && lik.nfcalls <= lik.debug) dump(lik, sink);

    bool dlta = model.dltaopt != DeltaOption::none;
    int lastdep[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        std::vector<double>& phi = lik.estphi[g];
        std::vector<double>& pg = lik.estp[g];
        std::vector<char>& dep = lik.estdep[g];
        room(phi, years + 1);
        room(pg, years + 1);
        room(dep, years + 1);
        room(lik.chi[g], years);
        for (int t = years - 1; t >= 1; --t) {
            // Cohort 1, cell 1 is passed for every parameter evaluated here, so one value serves
            // all cells. Within a sex, P is evaluated before PHI and from the last occasion back,
            // which decides which fault is reported first.
            pg[t + 1] = reference::ss(lik, model.jp[g][t - 1], 1, 1);
            dep[t] = celldependent(lik, model.jsrv[g][t - 1]);
            if (dep[t]) {
                // Zero means that no survival of this sex depends on covariates, as intervals
                // count from 1.
                if (t > lastdep[g]) lastdep[g] = t;
            } else {
                phi[t] = reference::ss(lik, model.jsrv[g][t - 1], 1, 1);
            }
        }
    }
    room(lik.estpi, years + 1);
    for (int t = 1; t <= years; ++t) lik.estpi[t] = reference::ss(lik, model.jpi[t - 1], 1, 1);
    if (dlta)
        for (int g = 0; g < 2; ++g) {
            room(lik.estdlt[g], years + 1);
            for (int t = 1; t <= years; ++t) lik.estdlt[g][t] = reference::ss(lik, model.jdlta[g][t - 1], 1, 1);
        }
    factors(lik, dlta);

    for (int g = 0; g < 2 && years >= 1; ++g) {
        std::vector<double>& chi = lik.chi[g];
        const std::vector<double>& phi = lik.estphi[g];
        const std::vector<double>& pg = lik.estp[g];
        chi[years - 1] = 1.0;
        // Stops at the last dependent interval, leaving chi[lastdep] as the starting point for
        // cellchi. With three years, phi[2] = 0.8 and p[3] = 0.5, chi[1] is 0.5*0.8*1 + 1 - 0.8 =
        // 0.6.
        for (int t = years - 1; t > lastdep[g]; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }

    if (lastdep[0] == 0 && lastdep[1] == 0) {
        for (int c = 1; c <= study.ncoht; ++c) cohortcells(lik, c, dlta);
    } else {
        covariatecells(lik, dlta, lastdep);
    }

    double xll = 0.0;
    for (int c = 1; c <= study.ncoht; ++c) {
        int cells = study.nclass[c];
        double* pc = lik.p[c].data();
        const double* oc = study.obs[c].data();
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + pc[j];
        // With sexing probabilities the last cell takes what the others leave of 1. Without them
        // the others are rescaled to add up to 1 and the last gets 0: with a sum of 0.8, a cell of
        // 0.2 becomes 0.25.
        if (dlta) {
            pc[cells] = 1.0 - sum;
        } else if (sum == 0.0 || std::isnan(sum)) {
            for (int j = 1; j <= cells; ++j) pc[j] = 0.0;
        } else {
            for (int j = 1; j < cells; ++j) pc[j] = pc[j] / sum;
            pc[cells] = 0.0;
        }
        // The comparison is false for NaN as well as for small or negative values, so all of these
        // take the logarithm of eps.
        for (int j = 1; j <= cells; ++j) xll = xll + oc[j] * std::log(pc[j] >= eps ? pc[j] : eps);
    }
    // Reports on calls 1, 257, 513 and so on.
    if ((lik.nfcalls & 0xff) == 1) sink.trace(textf("%d %f\n", lik.nfcalls, xll));
    return -xll;
}

// ---- cspool: a full scan for the smallest cell at every merge ----

double cspool(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell) {
    if (ncell >= static_cast<int>(observ.size()) || ncell >= static_cast<int>(expect.size()))
        internalerror("cspool", "ncell " + std::to_string(ncell) + " beyond the " +
                                         std::to_string(std::min(observ.size(), expect.size())) + " entries of the cells");
    double chisq = 0.0;
    int mu = ncell;
    int ndfx = ndf;
    while (mu >= 1) {
        int ml = 1;
        // The strict comparison keeps the first of equally small cells.
        for (int i = 2; i <= mu; ++i)
            if (expect[ml] > expect[i]) ml = i;

        // Pooling stops once two cells or one degree of freedom remain, even if the smallest
        // expectation is still low.
        if (mu > 2 && expect[ml] < 1.9999 && ndfx > 1) {
            int mp;
            if (ml == 1)
                mp = 2;
            else if (ml == mu)
                mp = mu - 1;
            else
                mp = expect[ml - 1] > expect[ml + 1] ? ml + 1 : ml - 1;
            expect[mp] = expect[mp] + expect[ml];
            observ[mp] = observ[mp] + observ[ml];
            // The shift has to follow the addition, because it overwrites the cell being merged
            // away.
            for (int i = ml; i < mu; ++i) {
                expect[i] = expect[i + 1];
                observ[i] = observ[i + 1];
            }
            mu = mu - 1;
            ndfx = ndfx - 1;
            continue;
        }

        for (int i = 1; i <= mu; ++i)
            if (expect[i] > 0) chisq = chisq + (observ[i] - expect[i]) * (observ[i] - expect[i]) / expect[i];
        break;
    }
    ndf = ndfx;
    return chisq;
}

}  // namespace reference
