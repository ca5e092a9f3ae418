// est: negative log-likelihood of the two-sex capture-recapture model with unknown sex, at the
// working vector ppar (positions 1..nest). Fills par, the cell probabilities p and chi (the chi
// of the last cell), counts the call in nfcalls and writes the console trace lines.
// A history of known sex s (its last M or F) is the path of that sex; a history never sexed is
// the mixture of both paths weighted by pi and 1 - pi; chi(t) is the chance of not being seen
// again after t. The complement cell takes what the listed histories leave, except under
// DELTAnone, where the listed histories are normalised to sum to 1 and the complement is 0.
// Every real parameter is evaluated once per call through ss; only survival entries whose design
// row names a covariate (and the chi values below them) are evaluated per cell. The results are
// those of evaluating every factor through ss, cell by cell, in the order of the steps below.
// Fatal through runerror: a PIM row or a cohort table shorter than the data need, a history
// shorter than NYRS or without a capture, and whatever ss rejects.
#include <cmath>
#include <cstdio>
#include <string>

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
    const std::vector<double>& pi = st.estpi;

    // chi above the last cell-dependent survival is the same for every cell.
    for (int g = 0; g < 2 && years >= 1; ++g) {
        std::vector<double>& chi = st.chi[g];
        const std::vector<double>& phi = st.estphi[g];
        const std::vector<double>& pg = st.estp[g];
        chi[years - 1] = 1.0;
        for (int t = years - 1; t > lastdep[g]; --t) chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
    }

    for (int c = 1; c <= st.ncoht; ++c) {
        for (int j = 1; j < st.nclass[c]; ++j) {
            for (int g = 0; g < 2; ++g) {
                if (lastdep[g] == 0) continue;
                std::vector<double>& chi = st.chi[g];
                std::vector<double>& phi = st.estphi[g];
                const std::vector<double>& pg = st.estp[g];
                for (int t = lastdep[g]; t >= 1; --t) {
                    if (st.estdep[g][t]) phi[t] = ss(st, st.jsrv[g][t - 1], c, j);
                    chi[t - 1] = (1.0 - pg[t + 1]) * phi[t] * chi[t] + 1.0 - phi[t];
                }
            }

            const std::string& history = st.caphis[c][j];
            if (len(history) < years)
                runerror(st, "capture history " + history + " of cohort " + std::to_string(c) +
                                 " is shorter than NYRS=" + std::to_string(years));
            int first = 0, last = 0, sex = -1, known = 0;
            for (int t = 1; t <= years; ++t) {
                char code = history[t - 1];
                if (code > '0') {
                    if (first == 0) first = t;
                    last = t;
                }
                if (code == 'M' || code == 'F') {
                    sex = code == 'M' ? 0 : 1;
                    if (known == 0) known = t;
                }
            }
            if (first == 0)
                runerror(st, "capture history " + history + " of cohort " + std::to_string(c) + " has no capture");

            double p1 = 1.0, p2 = 1.0;
            if (sex < 0) {
                const std::vector<double>& phi0 = st.estphi[0];
                const std::vector<double>& phi1 = st.estphi[1];
                const std::vector<double>& p0 = st.estp[0];
                const std::vector<double>& q1 = st.estp[1];
                for (int t = first + 1; t <= last; ++t) {
                    double a0, a1;
                    if (history[t - 1] == '0') {
                        a0 = 1.0 - p0[t];
                        a1 = 1.0 - q1[t];
                    } else if (dlta) {
                        a0 = p0[t] * (1.0 - st.estdlt[0][t]);
                        a1 = q1[t] * (1.0 - st.estdlt[1][t]);
                    } else {
                        a0 = p0[t];
                        a1 = q1[t];
                    }
                    p1 = p1 * (phi0[t - 1] * a0);
                    p2 = p2 * (phi1[t - 1] * a1);
                }
                if (dlta) {
                    p1 = p1 * ((1.0 - st.estdlt[0][first]) * (pi[first] * st.chi[0][last - 1]));
                    p2 = p2 * ((1.0 - st.estdlt[1][first]) * ((1.0 - pi[first]) * st.chi[1][last - 1]));
                } else {
                    p1 = p1 * (pi[first] * st.chi[0][last - 1]);
                    p2 = p2 * ((1.0 - pi[first]) * st.chi[1][last - 1]);
                }
            } else {
                const std::vector<double>& phi = st.estphi[sex];
                const std::vector<double>& ps = st.estp[sex];
                for (int t = first + 1; t <= last; ++t) {
                    char code = history[t - 1];
                    double a = code == '0' ? 1.0 - ps[t] : ps[t];
                    double d = 1.0;
                    if (code != '0' && dlta && !(st.dltaopt == 1 && t > known))
                        d = code == 'U' ? 1.0 - st.estdlt[sex][t] : st.estdlt[sex][t];
                    p1 = p1 * (phi[t - 1] * a * d);
                }
                p1 = st.chi[sex][last - 1] * p1;
                if (st.piopt == 0) p1 = (sex == 0 ? pi[first] : 1.0 - pi[first]) * p1;
                if (dlta)
                    p1 = (history[first - 1] == 'U' ? 1.0 - st.estdlt[sex][first] : st.estdlt[sex][first]) * p1;
                p2 = 0.0;
            }
            st.p[c][j] = p1 + p2;
        }
    }

    double xll = 0.0;
    for (int c = 1; c <= st.ncoht; ++c) {
        int cells = st.nclass[c];
        std::vector<double>& pc = st.p[c];
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + pc[j];
        if (dlta) {
            pc[cells] = 1.0 - sum;
        } else {
            for (int j = 1; j < cells; ++j) pc[j] = pc[j] / sum;
            pc[cells] = 0.0;
        }
        for (int j = 1; j <= cells; ++j) xll = xll + st.obs[c][j] * std::log(eps > pc[j] ? eps : pc[j]);
    }
    if ((st.nfcalls & 0xff) == 1) std::fprintf(st.out, "%d %f\n", st.nfcalls, xll);
    return -xll;
}
