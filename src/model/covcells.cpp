// covariatecells: the cell probabilities when survival depends on the cell through individual
// covariates. Only the survival entries whose design row names a covariate are evaluated per cell,
// and only for the occasions and sexes the cell needs; cells that share their covariates come one
// after another (covorder), so each such entry is evaluated once per covariate group. The walk
// reads the copies laid out in its own order (Histories::walk, walkcodes, walkcov), so that its
// reads run front to back through memory. Products are formed with the operands and in the order
// of evaluating each factor through ss, cell by cell.
#include <algorithm>
#include <cmath>

#include "cellfactors.h"
#include "covariate.h"
#include "link.h"
#include "split.h"

namespace likdetail {

namespace {

// Prepares the per-cell evaluation of the cell-dependent survival rows: at estrowat[v], the part
// of the linear predictor of row v before its first covariate column, summed as ss sums it, the
// number of terms left, then each term as a pair: covariate code and coefficient, or -1 and the
// product of a fixed entry. Zero entries with a finite coefficient are left out, since adding a
// zero never changes the sum (which starts at +0, so it is never -0). False when a row, a
// covariate code or a cell's covariates lie outside what ss accepts: the cells are then evaluated
// through ss itself, which reports the fault at the cell where it meets it. A covariate beyond
// the walk's covwidth is +0 in every cell: its term is the fixed product with +0.
bool prepare(Likelihood& lik, const int lastdep[2]) {
    const Study& study = *lik.study;
    const Structure& model = *lik.model;
    const Histories& hist = *lik.hist;
    if (len(hist.walk) != len(hist.cells) || len(hist.covorder) != len(hist.cells) ||
        len(hist.covgroup) != len(hist.cells))
        return false;
    int bound = model.nreal;
    if (model.nrows > 0 && model.nrows < bound) bound = model.nrows;
    if (lik.itrans == Link::none || model.ncols >= len(lik.par) || bound >= len(model.desmat)) return false;
    if (study.ncoht >= len(study.icov)) return false;
    for (int c = 1; c <= study.ncoht; ++c)
        if (study.nclass[c] - 1 >= len(study.icov[c])) return false;

    room(lik.estrowat, bound + 1);
    room(lik.estcell, bound + 1);
    room(lik.estmark, bound + 1);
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
            if (!lik.estdep[g][t] || lik.estrowat[v] >= 0) continue;
            const std::vector<double>& row = model.desmat[v];
            if (model.ncols >= len(row)) return false;
            int at = len(lik.estterm);
            lik.estrowat[v] = at;
            double x = 0.0;
            int col = 1;
            for (; col <= model.ncols && !covariate(row[col]); ++col) x = x + lik.par[col] * row[col];
            lik.estterm.push_back(x);
            lik.estterm.push_back(0.0);
            int terms = 0;
            for (; col <= model.ncols; ++col) {
                double e = row[col], b = lik.par[col];
                if (covariate(e)) {
                    int code = covcode(e);
                    if (code < 0) return false;
                    if (code < hist.covwidth) {
                        lik.estterm.push_back(code);
                        lik.estterm.push_back(b);
                    } else {
                        lik.estterm.push_back(-1.0);
                        lik.estterm.push_back(b * 0.0);
                    }
                } else if (e == 0.0 && std::isfinite(b)) {
                    continue;
                } else {
                    lik.estterm.push_back(-1.0);
                    lik.estterm.push_back(b * e);
                }
                ++terms;
            }
            lik.estterm[at + 1] = terms;
        }
    return true;
}

// Survival of cell-dependent row v for a cell with covariates cov (covwidth of them, at least),
// from the prepared terms.
double cellsurvival(const Likelihood& lik, int v, const double* cov) {
    const double* term = lik.estterm.data() + lik.estrowat[v];
    double x = term[0];
    int terms = static_cast<int>(term[1]);
    term += 2;
    for (int k = 0; k < terms; ++k, term += 2)
        x = x + (term[0] < 0.0 ? term[1] : term[1] * cov[static_cast<int>(term[0])]);
    return linkreal(lik.itrans, x);
}

// Sets estphi[g][t] for the cell-dependent survival entries of sex g that a cell with covariates
// cov needs, occasions lastdep down to from, from the prepared terms: once per real parameter and
// covariate group, which stamp numbers.
void cellphi(Likelihood& lik, int g, int from, int lastdep, const double* cov, int stamp) {
    std::vector<double>& phi = lik.estphi[g];
    const std::vector<char>& dep = lik.estdep[g];
    const std::vector<int>& jsrv = lik.model->jsrv[g];
    for (int t = lastdep; t >= from; --t) {
        if (!dep[t]) continue;
        int v = jsrv[t - 1];
        if (lik.estmark[v] == stamp) {
            phi[t] = lik.estcell[v];
        } else {
            phi[t] = lik.estcell[v] = cellsurvival(lik, v, cov);
            lik.estmark[v] = stamp;
        }
    }
}

// Sets estphi[g][t] for every cell-dependent survival entry of sex g of cell j of cohort c,
// occasions lastdep down to 1, through ss.
void cellphiss(Likelihood& lik, int g, int lastdep, int c, int j) {
    std::vector<double>& phi = lik.estphi[g];
    const std::vector<char>& dep = lik.estdep[g];
    const std::vector<int>& jsrv = lik.model->jsrv[g];
    for (int t = lastdep; t >= 1; --t)
        if (dep[t]) phi[t] = ss(lik, jsrv[t - 1], c, j);
}

// chi(l) of sex g for a cell whose survival up to lastdep is in estphi (above it, in chi).
double cellchi(const Likelihood& lik, int g, int l, int lastdep) {
    const std::vector<double>& phi = lik.estphi[g];
    const std::vector<double>& pg = lik.estp[g];
    if (l > lastdep) return lik.chi[g][l - 1];
    double chi = lik.chi[g][lastdep];
    for (int t = lastdep; t >= l; --t) chi = (1.0 - pg[t + 1]) * phi[t] * chi + 1.0 - phi[t];
    return chi;
}

// Path product of sex g over occasions f+1..l with the cell's own survival; the cell's codes are
// at codes + cell.codes.
double pathproduct(const Likelihood& lik, int g, const cellpath& cell, const unsigned char* codes) {
    const int stride = (lik.study->nyrs + 1) * path_codes;
    const double* phi = lik.estphi[g].data();
    const double* cap = lik.estcap.data() + g * stride;
    const double* sx = lik.estsex.data() + g * stride;
    const unsigned char* code = codes + cell.codes;
    double p1 = 1.0;
    for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) {
        int at = t * path_codes + *code;
        p1 = p1 * (phi[t - 1] * cap[at] * sx[at]);
    }
    return p1;
}

// The chance that no capture of a cell of sex g recorded per animal was sexed.
double unsexed(const Likelihood& lik, int g, const cellpath& cell, const unsigned char* codes) {
    const int stride = (lik.study->nyrs + 1) * path_codes;
    const double* nosex = lik.estfail.data() + g * stride;
    const unsigned char* code = codes + cell.codes;
    double q = 1.0 - lik.estdlt[g][cell.fcap];
    for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) q = q * nosex[t * path_codes + *code];
    return q;
}

// Probability of a cell (codes at codes + cell.codes) when survival depends on the cell through
// its covariates, from its own survival in estphi.
double covcell(const Likelihood& lik, const cellpath& cell, const unsigned char* codes, bool dlta,
               const int lastdep[2]) {
    int f = cell.fcap, l = cell.lcap;
    if (cell.sex < 0) {
        double p1 = pathproduct(lik, 0, cell, codes), p2 = pathproduct(lik, 1, cell, codes);
        return mixture(lik, f, p1, p2, closing(cell, cellchi(lik, 0, l, lastdep[0])),
                       closing(cell, cellchi(lik, 1, l, lastdep[1])), dlta);
    }
    int s = cell.sex;
    double chi = closing(cell, cellchi(lik, s, l, lastdep[s]));
    if (cell.animal && dlta)
        return sexedanimal(lik, cell, s, pathproduct(lik, s, cell, codes), chi, unsexed(lik, s, cell, codes));
    return known(lik, cell, s, pathproduct(lik, s, cell, codes), chi, dlta);
}

// chi of both sexes over every occasion from the survival in estphi, as the last cell leaves it.
void lastchi(Likelihood& lik, const int lastdep[2]) {
    for (int g = 0; g < 2; ++g) {
        if (lastdep[g] == 0) continue;
        std::vector<double>& chi = lik.chi[g];
        const std::vector<double>& phi = lik.estphi[g];
        const std::vector<double>& pg = lik.estp[g];
        for (int t = lastdep[g]; t >= 1; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }
}

}  // namespace

void covariatecells(Likelihood& lik, bool dlta, const int lastdep[2]) {
    const Study& study = *lik.study;
    const Histories& hist = *lik.hist;
    int lastc = 0;
    for (int c = 1; c <= study.ncoht; ++c)
        if (study.nclass[c] > 1) lastc = c;
    const int lastj = lastc > 0 ? study.nclass[lastc] - 1 : 0;

    if (!prepare(lik, lastdep)) {
        // Every survival of a cell through ss first, in the order of the direct evaluation.
        for (int c = 1; c <= study.ncoht; ++c)
            for (int j = 1; j < study.nclass[c]; ++j) {
                for (int g = 0; g < 2; ++g) cellphiss(lik, g, lastdep[g], c, j);
                const cellpath& cell = hist.cells[hist.cellfirst[c] + j - 1];
                lik.p[c][j] = covcell(lik, cell, hist.histcodes.data(), dlta, lastdep);
            }
        if (lastc > 0) {
            for (int g = 0; g < 2; ++g) cellphiss(lik, g, lastdep[g], lastc, lastj);
            lastchi(lik, lastdep);
        }
        return;
    }

    // Cells that share their covariates come one after another in the walk. The order in which
    // cells are computed changes none of their values; each goes to its place in p.
    const int count = len(hist.walk), width = hist.covwidth;
    const cellpath* walk = hist.walk.data();
    const unsigned char* codes = hist.walkcodes.data();
    const int* order = hist.covorder.data();
    const int* group = hist.covgroup.data();
    const int* first = hist.cellfirst.data();
    // Positions from..to-1 of the walk, their survival worked out in on's tables.
    auto walkcells = [&](Likelihood& on, int from, int to) {
        for (int i = from; i < to; ++i) {
            const cellpath& cell = walk[i];
            const double* cov = hist.walkcov.data() + static_cast<std::size_t>(group[i] - 1) * width;
            const int stamp = group[i], f = cell.fcap;
            if (cell.sex < 0) {
                for (int g = 0; g < 2; ++g) cellphi(on, g, f, lastdep[g], cov, stamp);
            } else {
                cellphi(on, cell.sex, f, lastdep[cell.sex], cov, stamp);
            }
            lik.p[cell.cohort][order[i] - first[cell.cohort] + 1] = covcell(on, cell, codes, dlta, lastdep);
        }
    };
    const int parts = splitparts(count);
    if (lik.split && parts > 1) {
        // Each cell's probability is its own: the parts on the threads give every bit as above.
        Split& split = *lik.split;
        split.mirror(lik);
        split.run(parts, [&](int part, int thread) {
            walkcells(thread == 0 ? lik : split.scratch(thread), part * split_part,
                      std::min(count, (part + 1) * split_part));
        });
    } else {
        walkcells(lik, 0, count);
    }
    if (lastc > 0) {
        const double* cov = study.icov[lastc][lastj].data();
        for (int g = 0; g < 2; ++g)
            if (lastdep[g] > 0) cellphi(lik, g, 1, lastdep[g], cov, -1);
        lastchi(lik, lastdep);
    }
}

}  // namespace likdetail
