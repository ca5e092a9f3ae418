// The cells of a model built from design data (Structure::layout), each worked out on its own, and
// their adjoint: what layoutcells (the probabilities) and layoutgradient (the exact gradient) share.
// A cell's parameters are read from the layout's PIM at the cell's group (its text covariates),
// cohort and, for capture, trap (caught at the occasion before: the release at the first capture
// counts, and after the last capture trap is 1 at the next occasion and 0 later), the design row
// evaluated for the cell's covariates; survival over an interval of length d enters as phi^d. The
// factors of a path are those of est's tables (see factors in likelihood.cpp), formed in the same
// order, so a model that needs none of this gives est's figures. Backwards, with the weight of the
// cell (the derivative of the negative log-likelihood with respect to its probability):
// - the probability back to the two path products, chi at the last capture, pi, the sexing
//   probability at the first capture and, for sex recorded per animal, q;
// - the path products back to their factors by prefix and suffix products (a factor of 0 costs
//   nothing special), and each factor to survival, capture and sexing at its occasion;
// - chi back through its recursion, whose capture after the last capture has no trap;
// - every probability to the real parameter its PIM position names. A real parameter whose design
//   row names a covariate of the cell goes through the link and the cell's covariates into the
//   pass's gradient at once; the others are gathered (barreal) for the caller to carry through
//   the design once.
// A pass reads the likelihood and writes only its own members: passes on different threads share
// one likelihood. Private to the likelihood.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cellfactors.h"
#include "covariate.h"
#include "link.h"

namespace likdetail {

// A nonzero entry of a design row: its column and its value (or covariate code).
struct LayoutEntry {
    int column;
    double value;
};

// What every pass of an evaluation reads: the real parameters that do not depend on the cell, once per call, and
// the nonzero entries of the rows that do.
struct LayoutShared {
    const Likelihood& lik;
    int nrows = 0;
    std::vector<char> bycell;                 // bycell[v]: row v names a covariate of the cell
    std::vector<double> value;                // value[v]: real v, where it does not
    std::vector<std::vector<LayoutEntry>> nonzero;  // of the rows that name a covariate

    explicit LayoutShared(const Likelihood& l) : lik(l), nrows(l.model->nrows) {
        const Structure& model = *lik.model;
        const bool design = lik.itrans != Link::none && model.idmat != Design::identity;
        bycell.assign(static_cast<std::size_t>(nrows) + 1, 0);
        value.assign(static_cast<std::size_t>(nrows) + 1, 0.0);
        nonzero.assign(static_cast<std::size_t>(nrows) + 1, {});
        for (int v = 1; v <= nrows; ++v) {
            if (design)
                for (int c = 1; c <= model.ncols; ++c)
                    if (covariate(model.desmat[v][c])) bycell[v] = 1;
            if (!bycell[v]) {
                value[v] = ss(lik, v, 1, 1);
                continue;
            }
            for (int c = 1; c <= model.ncols; ++c)
                if (model.desmat[v][c] != 0.0) nonzero[v].push_back({c, model.desmat[v][c]});
        }
    }
};

// One sex's probabilities for the cell at hand, by occasion, with the real parameter each came
// from, and their adjoints.
struct LayoutSex {
    std::vector<int> vphi, vp, vpn, vd;
    std::vector<double> rphi, phi, p, pn, d, chiin;  // chiin[t]: chi(t + 1), the recursion's input at t
    std::vector<double> bphi, bp, bpn, bd;
    double path = 1.0, chi = 1.0, q = 1.0;

    void size(int n) {
        for (std::vector<int>* r : {&vphi, &vp, &vpn, &vd}) r->assign(n, 0);
        for (std::vector<double>* r : {&rphi, &phi, &p, &pn, &d, &chiin, &bphi, &bp, &bpn, &bd}) r->assign(n, 0.0);
    }
};

struct LayoutPass {
    const LayoutShared& shared;
    const Likelihood& lik;
    const Study& study;
    const Structure& model;
    const CellLayout& layout;
    const Histories& hist;
    const int years;
    const bool dlta, after, intervals, pied;

    std::vector<double> barreal;  // adjoints of the reals that do not depend on the cell
    std::vector<double> grad;     // the cells' part of the gradient
    // The cell at hand: its cell-dependent reals (linear predictor, value, adjoint), stamped.
    std::vector<double> cx, creal, cbar;
    std::vector<int> cstamp, touched;
    int stamp = 0;
    const std::array<double, maxcov>* cov = nullptr;
    LayoutSex sexes[2];
    std::vector<double> suffix;
    std::vector<unsigned char> trapped;
    int vpi = 0;
    double pi = 0.0, bpi = 0.0;

    LayoutPass(const LayoutShared& s, std::size_t gradsize)
        : shared(s), lik(s.lik), study(*s.lik.study), model(*s.lik.model), layout(s.lik.model->layout),
          hist(*s.lik.hist), years(s.lik.study->nyrs), dlta(s.lik.model->dltaopt != DeltaOption::none),
          after(dlta && s.lik.model->dltaopt != DeltaOption::delta2), intervals(!s.lik.study->intervals.empty()),
          pied(s.lik.model->piopt == PiOption::all) {
        const std::size_t rows = static_cast<std::size_t>(s.nrows) + 1;
        barreal.assign(rows, 0.0);
        grad.assign(gradsize, 0.0);
        cx.assign(rows, 0.0);
        creal.assign(rows, 0.0);
        cbar.assign(rows, 0.0);
        cstamp.assign(rows, 0);
        for (LayoutSex& x : sexes) x.size(years + 2);
        suffix.assign(static_cast<std::size_t>(years) + 2, 0.0);
        trapped.assign(static_cast<std::size_t>(years) + 2, 0);
    }

    static bool caught(unsigned char code) { return code != 0 && code != 5 && code != 8; }

    // Real parameter v for the cell at hand, as ss gives it.
    double real(int v) {
        if (v <= 0 || v > shared.nrows) return ss(lik, v, 1, 1);
        if (!shared.bycell[v]) return shared.value[v];
        if (cstamp[v] != stamp) {
            double x = 0.0;
            for (const LayoutEntry& e : shared.nonzero[v]) x = x + lik.par[e.column] * value(e.value);
            cx[v] = x;
            creal[v] = linkreal(lik.itrans, x);
            cstamp[v] = stamp;
        }
        return creal[v];
    }

    double value(double e) const { return covariate(e) ? (*cov)[covcode(e)] : e; }

    void add(int v, double b) {
        if (v <= 0 || v > shared.nrows || b == 0.0) return;
        if (!shared.bycell[v]) {
            barreal[v] += b;
            return;
        }
        if (cbar[v] == 0.0) touched.push_back(v);
        cbar[v] += b;
    }

    // The capture and sexing factors of code k at occasion t of sex x (as est's factors form them).
    void factors(const LayoutSex& x, int t, unsigned char k, double& cap, double& sx) const {
        const double pt = x.p[t], d = dlta ? x.d[t] : 0.0;
        sx = 1.0;
        switch (k) {
        case 0: case 5: case 8: cap = 1.0 - pt; break;
        case 1: cap = pt, sx = dlta ? 1.0 - d : 1.0; break;
        case 2: cap = pt, sx = dlta ? d : 1.0; break;
        case 3: cap = pt, sx = after ? 1.0 - d : 1.0; break;
        case 4: cap = pt, sx = after ? d : 1.0; break;
        case 6: case 7: cap = dlta ? pt * (1.0 - d) : pt; break;
        default: cap = pt; break;
        }
    }

    // The adjoints bcap, bsx of the factors of code k at occasion t of sex x into capture and sexing.
    void factorsback(LayoutSex& x, int t, unsigned char k, double bcap, double bsx) const {
        const double pt = x.p[t], d = dlta ? x.d[t] : 0.0;
        switch (k) {
        case 0: case 5: case 8: x.bp[t] -= bcap; break;
        case 1: x.bp[t] += bcap; if (dlta) x.bd[t] -= bsx; break;
        case 2: x.bp[t] += bcap; if (dlta) x.bd[t] += bsx; break;
        case 3: x.bp[t] += bcap; if (after) x.bd[t] -= bsx; break;
        case 4: x.bp[t] += bcap; if (after) x.bd[t] += bsx; break;
        case 6: case 7:
            if (dlta) {
                x.bp[t] += bcap * (1.0 - d);
                x.bd[t] -= bcap * pt;
            } else {
                x.bp[t] += bcap;
            }
            break;
        default: x.bp[t] += bcap; break;
        }
    }

    // The cell's probability (before any normalisation), its factors left in sexes.
    double forward(const cellpath& cell, const unsigned char* codes, int c, int j) {
        ++stamp;
        cov = c < static_cast<int>(study.icov.size()) && j < static_cast<int>(study.icov[c].size()) ? &study.icov[c][j]
                                                                                                 : nullptr;
        int group = 0;
        for (std::size_t i = 0; i < layout.groupcovs.size(); ++i)
            group = group * layout.grouplevels[i] + static_cast<int>((*cov)[layout.groupcovs[i]]);
        const int f = cell.fcap, l = cell.lcap;
        for (int t = f + 1; t <= years; ++t)
            trapped[t] = t == f + 1 || (t <= l + 1 && (t - 1 == l || caught(codes[t - 2 - f]))) ? 1 : 0;
        vpi = layout.pim[layout.at(PimKind::pi, group, f, 0, -1, f)];
        pi = real(vpi);
        for (int g = 0; g < 2; ++g) {
            if (cell.sex >= 0 && cell.sex != g) continue;
            LayoutSex& x = sexes[g];
            for (int t = f; t < years; ++t) {
                x.vphi[t] = layout.pim[layout.at(PimKind::phi, group, f, 0, g, t)];
                x.rphi[t] = real(x.vphi[t]);
                x.phi[t] = intervals ? std::pow(x.rphi[t], study.intervals[t - 1]) : x.rphi[t];
                x.vp[t + 1] = layout.pim[layout.at(PimKind::p, group, f, static_cast<int>(trapped[t + 1]), g, t + 1)];
                x.p[t + 1] = real(x.vp[t + 1]);
            }
            if (dlta)
                for (int t = f; t <= l; ++t) {
                    x.vd[t] = layout.pim[layout.at(PimKind::dlta, group, f, 0, g, t)];
                    x.d[t] = real(x.vd[t]);
                }
            double p1 = 1.0, nosex = dlta ? 1.0 - x.d[f] : 1.0;
            for (int t = f + 1; t <= l; ++t) {
                const unsigned char k = codes[t - f - 1];
                double cap = 0.0, sx = 1.0;
                factors(x, t, k, cap, sx);
                p1 = p1 * (x.phi[t - 1] * cap * sx);
                if (k == 9) nosex = nosex * (1.0 - (dlta ? x.d[t] : 0.0));
            }
            double chi = 1.0;
            for (int t = years - 1; t >= l; --t) {
                if (t == l) {
                    x.vpn[t + 1] = x.vp[t + 1];
                    x.pn[t + 1] = x.p[t + 1];
                } else {
                    x.vpn[t + 1] = layout.pim[layout.at(PimKind::p, group, f, 0, g, t + 1)];
                    x.pn[t + 1] = real(x.vpn[t + 1]);
                }
                x.chiin[t] = chi;
                chi = (1.0 - x.pn[t + 1]) * x.phi[t] * chi + 1.0 - x.phi[t];
            }
            x.path = p1;
            x.chi = chi;
            x.q = nosex;
        }
        const int s = cell.sex;
        if (s < 0) {
            const double chi0 = closing(cell, sexes[0].chi), chi1 = closing(cell, sexes[1].chi);
            double p1 = sexes[0].path, p2 = sexes[1].path;
            if (dlta) {
                p1 = p1 * ((1.0 - sexes[0].d[f]) * (pi * chi0));
                p2 = p2 * ((1.0 - sexes[1].d[f]) * ((1.0 - pi) * chi1));
            } else {
                p1 = p1 * (pi * chi0);
                p2 = p2 * ((1.0 - pi) * chi1);
            }
            return p1 + p2;
        }
        const LayoutSex& x = sexes[s];
        double p1 = closing(cell, x.chi) * x.path;
        if (pied) p1 = (s == 0 ? pi : 1.0 - pi) * p1;
        if (cell.animal && dlta) return (1.0 - x.q) * p1 + 0.0;
        if (dlta) p1 = (cell.ufirst ? 1.0 - x.d[f] : x.d[f]) * p1;
        return p1 + 0.0;
    }

    // The adjoint b of sex x's path product back to its factors.
    void pathback(LayoutSex& x, const cellpath& cell, const unsigned char* codes, double b) {
        const int f = cell.fcap, l = cell.lcap;
        suffix[l + 1] = 1.0;
        for (int t = l; t > f; --t) {
            double cap = 0.0, sx = 1.0;
            factors(x, t, codes[t - f - 1], cap, sx);
            suffix[t] = suffix[t + 1] * (x.phi[t - 1] * cap * sx);
        }
        double prefix = b;
        for (int t = f + 1; t <= l; ++t) {
            const unsigned char k = codes[t - f - 1];
            double cap = 0.0, sx = 1.0;
            factors(x, t, k, cap, sx);
            const double ph = x.phi[t - 1], bf = prefix * suffix[t + 1];
            x.bphi[t - 1] += bf * cap * sx;
            factorsback(x, t, k, bf * ph * sx, bf * ph * cap);
            prefix = prefix * (ph * cap * sx);
        }
    }

    // The adjoint bq of q, (1 - delta at the first capture) times (1 - delta) at each capture of
    // code 9, back to the deltas.
    void unsexedback(LayoutSex& x, const cellpath& cell, const unsigned char* codes, double bq) {
        const int f = cell.fcap, l = cell.lcap;
        suffix[l + 1] = 1.0;
        for (int t = l; t > f; --t) suffix[t] = codes[t - f - 1] == 9 ? suffix[t + 1] * (1.0 - x.d[t]) : suffix[t + 1];
        x.bd[f] -= bq * suffix[f + 1];
        double prefix = bq * (1.0 - x.d[f]);
        for (int t = f + 1; t <= l; ++t) {
            if (codes[t - f - 1] != 9) continue;
            x.bd[t] -= prefix * suffix[t + 1];
            prefix = prefix * (1.0 - x.d[t]);
        }
    }

    // The adjoint b of chi(l) back through the recursion.
    void chiback(LayoutSex& x, int l, double b) {
        for (int t = l; t <= years - 1 && b != 0.0; ++t) {
            const double q = 1.0 - x.pn[t + 1], in = x.chiin[t];
            x.bphi[t] += b * (q * in - 1.0);
            x.bpn[t + 1] -= b * (x.phi[t] * in);
            b = b * (q * x.phi[t]);
        }
    }

    // The cell's weight w carried back to the real parameters (forward first).
    void back(const cellpath& cell, const unsigned char* codes, double w) {
        const int f = cell.fcap, l = cell.lcap, s = cell.sex;
        bpi = 0.0;
        double bpath[2] = {0.0, 0.0}, bchi[2] = {0.0, 0.0}, bq[2] = {0.0, 0.0};
        for (int g = 0; g < 2; ++g) {
            if (s >= 0 && s != g) continue;
            LayoutSex& x = sexes[g];
            std::fill(x.bphi.begin() + f, x.bphi.end(), 0.0);
            std::fill(x.bp.begin() + f, x.bp.end(), 0.0);
            std::fill(x.bpn.begin() + f, x.bpn.end(), 0.0);
            std::fill(x.bd.begin() + f, x.bd.end(), 0.0);
        }
        if (s < 0) {
            const double chi0 = closing(cell, sexes[0].chi), chi1 = closing(cell, sexes[1].chi);
            const double p1 = sexes[0].path, p2 = sexes[1].path;
            const double e0 = dlta ? 1.0 - sexes[0].d[f] : 1.0, e1 = dlta ? 1.0 - sexes[1].d[f] : 1.0;
            bpath[0] = w * (e0 * (pi * chi0));
            bpath[1] = w * (e1 * ((1.0 - pi) * chi1));
            bpi += w * (p1 * e0 * chi0) - w * (p2 * e1 * chi1);
            if (dlta) {
                sexes[0].bd[f] -= w * (p1 * pi * chi0);
                sexes[1].bd[f] -= w * (p2 * (1.0 - pi) * chi1);
            }
            bchi[0] = w * (p1 * e0 * pi);
            bchi[1] = w * (p2 * e1 * (1.0 - pi));
        } else {
            LayoutSex& x = sexes[s];
            const double a = !pied ? 1.0 : s == 0 ? pi : 1.0 - pi, sign = s == 0 ? 1.0 : -1.0;
            const double chi = closing(cell, x.chi), p1 = x.path;
            if (cell.animal && dlta) {
                bpath[s] = w * ((1.0 - x.q) * a * chi);
                bchi[s] = w * ((1.0 - x.q) * a * p1);
                if (pied) bpi += sign * (w * ((1.0 - x.q) * chi * p1));
                bq[s] = -(w * (a * chi * p1));
            } else {
                const double d = !dlta ? 1.0 : cell.ufirst ? 1.0 - x.d[f] : x.d[f];
                bpath[s] = w * (d * a * chi);
                bchi[s] = w * (d * a * p1);
                if (pied) bpi += sign * (w * (d * chi * p1));
                if (dlta) x.bd[f] += (cell.ufirst ? -1.0 : 1.0) * (w * (a * chi * p1));
            }
        }
        for (int g = 0; g < 2; ++g) {
            if (s >= 0 && s != g) continue;
            LayoutSex& x = sexes[g];
            pathback(x, cell, codes, bpath[g]);
            if (bq[g] != 0.0) unsexedback(x, cell, codes, bq[g]);
            if (!cell.lost) chiback(x, l, bchi[g]);
            for (int t = f; t < years; ++t) {
                double b = x.bphi[t];
                if (intervals && b != 0.0) {
                    const double d = study.intervals[t - 1];
                    b = b * (d * std::pow(x.rphi[t], d - 1.0));
                }
                add(x.vphi[t], b);
                add(x.vp[t + 1], x.bp[t + 1]);
            }
            for (int t = l + 1; t <= years; ++t) add(x.vpn[t], x.bpn[t]);
            if (dlta)
                for (int t = f; t <= l; ++t) add(x.vd[t], x.bd[t]);
        }
        add(vpi, bpi);
        // The cell's own reals through the link and its covariates.
        for (int v : touched) {
            const double b = cbar[v] * linkgradient(lik.itrans, cx[v]);
            for (const LayoutEntry& e : shared.nonzero[v])
                if (e.column < static_cast<int>(grad.size())) grad[e.column] += b * value(e.value);
            cbar[v] = 0.0;
        }
        touched.clear();
    }

    // Cell k of the parsed cells: its place in its cohort and its codes.
    void locate(int k, int& c, int& j, const unsigned char*& codes) const {
        const cellpath& cell = hist.cells[k];
        c = cell.cohort;
        j = k - hist.cellfirst[c] + 1;
        codes = hist.histcodes.data() + cell.codes;
    }

    double raw(int k) {
        int c = 0, j = 0;
        const unsigned char* codes = nullptr;
        locate(k, c, j, codes);
        return forward(hist.cells[k], codes, c, j);
    }

    void backcell(int k, double w) {
        int c = 0, j = 0;
        const unsigned char* codes = nullptr;
        locate(k, c, j, codes);
        forward(hist.cells[k], codes, c, j);
        back(hist.cells[k], codes, w);
    }
};

}  // namespace likdetail
