// est: negative log-likelihood of the two-sex capture-recapture model with unknown sex, at the
// working vector ppar (positions 1..nest). Fills par, the cell probabilities p and chi (the chi
// of the last cell), counts the call in nfcalls and writes the console trace lines.
// A history of known sex s (its last M or F) is the path of that sex; a history never sexed is
// the mixture of both paths weighted by pi and 1 - pi; chi(t) is the chance of not being seen
// again after t. The complement cell takes what the listed histories leave, except under
// DELTAnone, where the listed histories are normalised to sum to 1 and the complement is 0 (all
// are 0 when no listed history is possible). A probability below eps, or not a number, enters the
// log-likelihood as eps.
// The histories come parsed (cellcodes, when the data are read). Every real parameter is
// evaluated once per call through ss, and every factor a path can take, (phi * capture) * sexing
// for each sex, occasion and path code, once per call into a table; a cell is then a product of
// table entries. Only survival entries whose design row names a covariate are evaluated per cell,
// and only for the occasions and sexes the cell needs. Every product is formed with the operands
// and in the order of evaluating each factor through ss, cell by cell, so the results are those
// of that direct evaluation to the last bit.
// Fatal through runerror: a PIM row or a cohort table shorter than the data need, a history
// shorter than NYRS or without a capture, and whatever ss rejects.
#include <cmath>
#include <cstdio>
#include <string>

#include "../data/data.h"
#include "../script/script.h"
#include "model.h"

namespace {

int len(const auto& v) { return static_cast<int>(v.size()); }

// Whether survival PIM value v depends on the cell: its design row names a covariate.
bool celldependent(const RunState& st, int v) {
    if (v <= 0 || st.itrans == 0 || st.idmat == 1 || v >= len(st.desmat)) return false;
    const std::vector<double>& row = st.desmat[v];
    for (int c = 1; c <= st.ncols && c < len(row); ++c)
        if (row[c] < -100.0) return true;
    return false;
}

void needpim(RunState& st, const std::vector<int>& row, int needed, const char* name, int sex) {
    if (len(row) < needed) {
        std::string who = std::string(name) + " PIM" + (sex < 0 ? "" : " of sex " + std::to_string(sex));
        runerror(st, who + " holds " + std::to_string(len(row)) + " values, NYRS=" + std::to_string(st.nyrs) +
                         " needs " + std::to_string(needed));
    }
}

void checktables(RunState& st) {
    int years = st.nyrs;
    for (int g = 0; g < 2; ++g) {
        needpim(st, st.jsrv[g], years - 1, "PHI", g);
        needpim(st, st.jp[g], years - 1, "P", g);
        if (st.dltaopt != 2) needpim(st, st.jdlta[g], years, "DLTA", g);
    }
    needpim(st, st.jpi, years, "PI", -1);
    if (st.ncoht >= len(st.nclass) || st.ncoht >= len(st.obs) || st.ncoht >= len(st.p) ||
        st.ncoht >= len(st.caphis))
        runerror(st, "cohort tables hold fewer than NCOHT=" + std::to_string(st.ncoht) + " cohorts");
    for (int c = 1; c <= st.ncoht; ++c) {
        int cells = st.nclass[c];
        if (cells < 1 || cells >= len(st.obs[c]) || cells >= len(st.p[c]) || cells >= len(st.caphis[c]))
            runerror(st, "cell tables of cohort " + std::to_string(c) + " do not hold its " + std::to_string(cells) +
                             " cells");
    }
}

// Sizes a work row once; later calls find it large enough and allocate nothing.
template <typename T>
void room(std::vector<T>& row, int entries) {
    if (len(row) < entries) row.resize(entries);
}

// Whether the parsed histories are those of the cohort tables: parsed for these occasions, with
// the cells each cohort has. Data set up without PROC MODEL are parsed on their first evaluation.
bool parsed(const RunState& st) {
    int cohorts = st.ncoht > 0 ? st.ncoht : 0;
    if (st.cellyrs == 0 || st.cellyrs != st.nyrs || len(st.cellfirst) != cohorts + 2) return false;
    for (int c = 1; c <= cohorts; ++c)
        if (st.cellfirst[c + 1] - st.cellfirst[c] != st.nclass[c] - 1) return false;
    return st.cellfirst[cohorts + 1] == len(st.cells);
}

// Prepares the per-cell evaluation of the cell-dependent survival rows: at estrowat[v], the part
// of the linear predictor of row v before its first covariate column, summed as ss sums it, the
// number of terms left, then each term as a pair: covariate code and coefficient, or -1 and the
// product of a fixed entry. Zero entries with a finite coefficient are left out, since adding a
// zero never changes the sum (which starts at +0, so it is never -0). False when a row, a
// covariate code or a cell's covariates lie outside what ss accepts: the cells are then evaluated
// through ss itself, which reports the fault at the cell where it meets it.
bool prepare(RunState& st, const int lastdep[2]) {
    int bound = st.nreal;
    if (st.nrows > 0 && st.nrows < bound) bound = st.nrows;
    if (st.itrans < 1 || st.itrans > 3 || st.ncols >= len(st.par) || bound >= len(st.desmat)) return false;
    if (st.ncoht >= len(st.icov)) return false;
    for (int c = 1; c <= st.ncoht; ++c)
        if (st.nclass[c] - 1 >= len(st.icov[c])) return false;

    room(st.estrowat, bound + 1);
    room(st.estcell, bound + 1);
    room(st.estmark, bound + 1);
    for (int g = 0; g < 2; ++g)
        for (int t = 1; t <= lastdep[g]; ++t)
            if (st.estdep[g][t]) {
                int v = st.jsrv[g][t - 1];
                if (v > bound) return false;
                st.estrowat[v] = -1;
                st.estmark[v] = 0;
            }
    st.estterm.clear();
    for (int g = 0; g < 2; ++g)
        for (int t = 1; t <= lastdep[g]; ++t) {
            int v = st.jsrv[g][t - 1];
            if (!st.estdep[g][t] || st.estrowat[v] >= 0) continue;
            const std::vector<double>& row = st.desmat[v];
            if (st.ncols >= len(row)) return false;
            int at = len(st.estterm);
            st.estrowat[v] = at;
            double x = 0.0;
            int col = 1;
            for (; col <= st.ncols && !(row[col] < -100.0); ++col) x = x + st.par[col] * row[col];
            st.estterm.push_back(x);
            st.estterm.push_back(0.0);
            int terms = 0;
            for (; col <= st.ncols; ++col) {
                double e = row[col], b = st.par[col];
                if (e < -100.0) {
                    double code = std::floor(-e - 101.0);
                    if (code < 0.0 || code > 19.0) return false;
                    st.estterm.push_back(code);
                    st.estterm.push_back(b);
                } else if (e == 0.0 && std::isfinite(b)) {
                    continue;
                } else {
                    st.estterm.push_back(-1.0);
                    st.estterm.push_back(b * e);
                }
                ++terms;
            }
            st.estterm[at + 1] = terms;
        }
    return true;
}

// Survival of cell-dependent row v for a cell with covariates cov, from the prepared terms.
double cellsurvival(const RunState& st, int v, const std::array<double, 20>& cov) {
    const double* term = st.estterm.data() + st.estrowat[v];
    double x = term[0];
    int terms = static_cast<int>(term[1]);
    term += 2;
    for (int k = 0; k < terms; ++k, term += 2)
        x = x + (term[0] < 0.0 ? term[1] : term[1] * cov[static_cast<int>(term[0])]);
    return link(st.itrans, x);
}

// Sets estphi[g][t] for the cell-dependent survival entries of sex g that cell j of cohort c
// needs, occasions lastdep down to from: from the prepared terms (once per real parameter and
// covariate group, which stamp numbers), or through ss when fast is false.
void cellphi(RunState& st, int g, int from, int lastdep, int c, int j, bool fast, int stamp) {
    std::vector<double>& phi = st.estphi[g];
    const std::vector<char>& dep = st.estdep[g];
    for (int t = lastdep; t >= from; --t) {
        if (!dep[t]) continue;
        int v = st.jsrv[g][t - 1];
        if (!fast) {
            phi[t] = ss(st, v, c, j);
        } else if (st.estmark[v] == stamp) {
            phi[t] = st.estcell[v];
        } else {
            phi[t] = st.estcell[v] = cellsurvival(st, v, st.icov[c][j]);
            st.estmark[v] = stamp;
        }
    }
}

// The path factor tables of this call: for sex g, occasion t and path code k (see cellcodes),
// the capture factor, the sexing factor and, where survival from t - 1 is the same for every
// cell, their product with it.
void factors(RunState& st, bool dlta) {
    const int years = st.nyrs, stride = (years + 1) * path_codes;
    room(st.estcap, 2 * stride);
    room(st.estsex, 2 * stride);
    room(st.estfac, 2 * stride);
    // Under DELTA2 a capture after the sex is known is not a sexing trial.
    bool after = dlta && st.dltaopt != 1;
    for (int g = 0; g < 2; ++g)
        for (int t = 2; t <= years; ++t) {
            int at = g * stride + t * path_codes;
            double* cap = st.estcap.data() + at;
            double* sx = st.estsex.data() + at;
            double p = st.estp[g][t];
            double d = dlta ? st.estdlt[g][t] : 0.0;
            cap[0] = 1.0 - p, sx[0] = 1.0;
            cap[1] = p, sx[1] = dlta ? 1.0 - d : 1.0;
            cap[2] = p, sx[2] = dlta ? d : 1.0;
            cap[3] = p, sx[3] = after ? 1.0 - d : 1.0;
            cap[4] = p, sx[4] = after ? d : 1.0;
            // Never sexed: the capture and the failed sexing form one factor.
            cap[5] = 1.0 - p, sx[5] = 1.0;
            cap[6] = cap[7] = dlta ? p * (1.0 - d) : p;
            sx[6] = sx[7] = 1.0;
            if (st.estdep[g][t - 1]) continue;
            double phi = st.estphi[g][t - 1];
            double* fac = st.estfac.data() + at;
            for (int k = 0; k < path_codes; ++k) fac[k] = phi * cap[k] * sx[k];
        }
}

// Probability of a history of known sex s from its path product p1 and chi(l).
inline double known(const RunState& st, const cellpath& cell, int s, double p1, double chi, bool dlta) {
    int f = cell.fcap;
    p1 = chi * p1;
    if (st.piopt == 0) p1 = (s == 0 ? st.estpi[f] : 1.0 - st.estpi[f]) * p1;
    if (dlta) p1 = (cell.ufirst ? 1.0 - st.estdlt[s][f] : st.estdlt[s][f]) * p1;
    return p1 + 0.0;
}

// Probability of a history never sexed from its two path products and chi(l) of each sex.
inline double mixture(const RunState& st, int f, double p1, double p2, double chi0, double chi1, bool dlta) {
    double pi = st.estpi[f];
    if (dlta) {
        p1 = p1 * ((1.0 - st.estdlt[0][f]) * (pi * chi0));
        p2 = p2 * ((1.0 - st.estdlt[1][f]) * ((1.0 - pi) * chi1));
    } else {
        p1 = p1 * (pi * chi0);
        p2 = p2 * ((1.0 - pi) * chi1);
    }
    return p1 + p2;
}

// Cell probabilities of cohort c when no survival depends on the cell: products of table entries.
void cohortcells(RunState& st, int c, bool dlta) {
    const int stride = (st.nyrs + 1) * path_codes;
    const double* fac = st.estfac.data();
    const unsigned char* codes = st.histcodes.data();
    const double* chi0 = st.chi[0].data();
    const double* chi1 = st.chi[1].data();
    double* pc = st.p[c].data();
    const cellpath* cell = st.cells.data() + st.cellfirst[c];
    for (int j = 1; j < st.nclass[c]; ++j, ++cell) {
        int f = cell->fcap, l = cell->lcap;
        const unsigned char* code = codes + cell->codes;
        double p1 = 1.0;
        if (cell->sex < 0) {
            double p2 = 1.0;
            const double* row = fac + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) {
                p1 = p1 * row[*code];
                p2 = p2 * row[stride + *code];
            }
            pc[j] = mixture(st, f, p1, p2, chi0[l - 1], chi1[l - 1], dlta);
        } else {
            int s = cell->sex;
            const double* row = fac + s * stride + (f + 1) * path_codes;
            for (int t = f + 1; t <= l; ++t, row += path_codes, ++code) p1 = p1 * row[*code];
            pc[j] = known(st, *cell, s, p1, st.chi[s][l - 1], dlta);
        }
    }
}

// chi(l) of sex g for a cell whose survival up to lastdep is in estphi (above it, in chi).
double cellchi(const RunState& st, int g, int l, int lastdep) {
    const std::vector<double>& phi = st.estphi[g];
    const std::vector<double>& pg = st.estp[g];
    if (l > lastdep) return st.chi[g][l - 1];
    double chi = st.chi[g][lastdep];
    for (int t = lastdep; t >= l; --t) chi = (1.0 - pg[t + 1]) * phi[t] * chi + 1.0 - phi[t];
    return chi;
}

// Path product of sex g over occasions f+1..l with the cell's own survival.
double pathproduct(const RunState& st, int g, const cellpath& cell) {
    const int stride = (st.nyrs + 1) * path_codes;
    const double* phi = st.estphi[g].data();
    const double* cap = st.estcap.data() + g * stride;
    const double* sx = st.estsex.data() + g * stride;
    const unsigned char* code = st.histcodes.data() + cell.codes;
    double p1 = 1.0;
    for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) {
        int at = t * path_codes + *code;
        p1 = p1 * (phi[t - 1] * cap[at] * sx[at]);
    }
    return p1;
}

// Probability of cell j of cohort c (parsed cell k) when survival depends on the cell through its
// covariates. Through ss (fast false), every survival of the cell is evaluated first, in the
// order of the direct evaluation; otherwise only those the cell needs, and once for all the cells
// of covariate group stamp.
double covcell(RunState& st, int k, int c, int j, bool dlta, const int lastdep[2], bool fast, int stamp) {
    const cellpath& cell = st.cells[k];
    int f = cell.fcap, l = cell.lcap;
    if (!fast)
        for (int g = 0; g < 2; ++g) cellphi(st, g, 1, lastdep[g], c, j, false, stamp);
    if (cell.sex < 0) {
        for (int g = 0; g < 2 && fast; ++g) cellphi(st, g, f, lastdep[g], c, j, true, stamp);
        double p1 = pathproduct(st, 0, cell), p2 = pathproduct(st, 1, cell);
        return mixture(st, f, p1, p2, cellchi(st, 0, l, lastdep[0]), cellchi(st, 1, l, lastdep[1]), dlta);
    }
    int s = cell.sex;
    if (fast) cellphi(st, s, f, lastdep[s], c, j, true, stamp);
    return known(st, cell, s, pathproduct(st, s, cell), cellchi(st, s, l, lastdep[s]), dlta);
}

// chi of both sexes for cell j of cohort c over every occasion, as the last cell leaves it.
void lastchi(RunState& st, int c, int j, const int lastdep[2], bool fast, int stamp) {
    for (int g = 0; g < 2; ++g) {
        if (lastdep[g] == 0) continue;
        cellphi(st, g, 1, lastdep[g], c, j, fast, stamp);
        std::vector<double>& chi = st.chi[g];
        const std::vector<double>& phi = st.estphi[g];
        const std::vector<double>& pg = st.estp[g];
        for (int t = lastdep[g]; t >= 1; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }
}

}  // namespace

double est(RunState& st, int, const std::vector<double>& ppar) {
    int years = st.nyrs;
    if (len(ppar) <= st.nest)
        runerror(st, "working vector holds " + std::to_string(len(ppar) - 1) + " parameters, NEST=" +
                         std::to_string(st.nest));
    room(st.par, st.nest + 1);
    for (int i = 1; i <= st.nest; ++i) st.par[i] = ppar[i];
    double eps = std::pow(10.0, -st.nsig);
    if (st.nfcalls <= 1) std::fprintf(st.out, "nsig=%d\n", st.nsig);
    st.nfcalls++;

    checktables(st);
    if (st.debug > 0 && st.nfcalls <= st.debug) {
        std::fprintf(st.out, "nyrs,ncoht,piopt,dltaopt=%d,%d,%d,%d\n", st.nyrs, st.ncoht, st.piopt, st.dltaopt);
        std::fprintf(st.out, "pi=");
        for (int t = 1; t <= years; ++t) std::fprintf(st.out, " %f", ss(st, st.jpi[t - 1], 1, 1));
        std::fprintf(st.out, "\n");
        if (st.G) {
            std::fprintf(st.G, "itrans=%d\nicov:\n", st.itrans);
            for (int c = 1; c <= st.ncoht; ++c)
                for (int j = 1; j < st.nclass[c]; ++j) {
                    bool has = c < len(st.icov) && j < len(st.icov[c]);
                    std::fprintf(st.G, "%d %d %f\n", c, j, has ? st.icov[c][j][0] : 0.0);
                }
        }
    }

    // Every probability that does not depend on the cell, once per call.
    bool dlta = st.dltaopt != 2;
    int lastdep[2] = {0, 0};  // highest occasion whose survival is evaluated per cell; 0: none
    for (int g = 0; g < 2; ++g) {
        std::vector<double>& phi = st.estphi[g];
        std::vector<double>& pg = st.estp[g];
        std::vector<char>& dep = st.estdep[g];
        room(phi, years + 1);
        room(pg, years + 1);
        room(dep, years + 1);
        room(st.chi[g], years);
        for (int t = years - 1; t >= 1; --t) {
            pg[t + 1] = ss(st, st.jp[g][t - 1], 1, 1);
            dep[t] = celldependent(st, st.jsrv[g][t - 1]);
            if (dep[t]) {
                if (t > lastdep[g]) lastdep[g] = t;
            } else {
                phi[t] = ss(st, st.jsrv[g][t - 1], 1, 1);
            }
        }
    }
    room(st.estpi, years + 1);
    for (int t = 1; t <= years; ++t) st.estpi[t] = ss(st, st.jpi[t - 1], 1, 1);
    if (dlta)
        for (int g = 0; g < 2; ++g) {
            room(st.estdlt[g], years + 1);
            for (int t = 1; t <= years; ++t) st.estdlt[g][t] = ss(st, st.jdlta[g][t - 1], 1, 1);
        }
    if (!parsed(st)) cellcodes(st);
    factors(st, dlta);

    // chi above the last cell-dependent survival is the same for every cell.
    for (int g = 0; g < 2 && years >= 1; ++g) {
        std::vector<double>& chi = st.chi[g];
        const std::vector<double>& phi = st.estphi[g];
        const std::vector<double>& pg = st.estp[g];
        chi[years - 1] = 1.0;
        for (int t = years - 1; t > lastdep[g]; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }

    if (lastdep[0] == 0 && lastdep[1] == 0) {
        for (int c = 1; c <= st.ncoht; ++c) cohortcells(st, c, dlta);
    } else {
        // Cells that share their covariates come one after another in covorder. The order in
        // which cells are computed changes none of their values.
        bool fast = prepare(st, lastdep);
        if (fast) {
            for (int i = 0; i < len(st.covorder); ++i) {
                int k = st.covorder[i], c = st.cells[k].cohort, j = k - st.cellfirst[c] + 1;
                st.p[c][j] = covcell(st, k, c, j, dlta, lastdep, true, st.covgroup[i]);
            }
        } else {
            for (int c = 1; c <= st.ncoht; ++c)
                for (int j = 1; j < st.nclass[c]; ++j)
                    st.p[c][j] = covcell(st, st.cellfirst[c] + j - 1, c, j, dlta, lastdep, false, 0);
        }
        int lastc = 0;
        for (int c = 1; c <= st.ncoht; ++c)
            if (st.nclass[c] > 1) lastc = c;
        if (lastc > 0) lastchi(st, lastc, st.nclass[lastc] - 1, lastdep, fast, -1);
    }

    double xll = 0.0;
    for (int c = 1; c <= st.ncoht; ++c) {
        int cells = st.nclass[c];
        double* pc = st.p[c].data();
        const double* oc = st.obs[c].data();
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + pc[j];
        if (dlta) {
            pc[cells] = 1.0 - sum;
        } else if (sum == 0.0 || std::isnan(sum)) {
            // No listed history is possible: there is nothing to normalise, not 0/0.
            for (int j = 1; j <= cells; ++j) pc[j] = 0.0;
        } else {
            for (int j = 1; j < cells; ++j) pc[j] = pc[j] / sum;
            pc[cells] = 0.0;
        }
        // A probability that is not a number (a link or constants out of range) counts as eps too.
        for (int j = 1; j <= cells; ++j) xll = xll + oc[j] * std::log(pc[j] >= eps ? pc[j] : eps);
    }
    if ((st.nfcalls & 0xff) == 1) std::fprintf(st.out, "%d %f\n", st.nfcalls, xll);
    return -xll;
}
