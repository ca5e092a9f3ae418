// gradient: the exact derivatives of the negative log-likelihood with respect to the working
// parameters, written out by hand as the adjoint of est. After est has filled its tables, the
// pass runs backwards:
// - each cohort's cell weights: the derivative of the log-likelihood with respect to each cell's
//   unnormalised probability (through the complement cell, or the normalisation under DELTAnone);
// - each cell's probability back to its path factors (by prefix and suffix products, so that a
//   factor of 0 costs nothing special), to chi at its last capture, to pi and to the sexing
//   probabilities, accumulated over the cells into adjoints of the tables;
// - chi back through its recursion, the factor tables back to survival, capture and sexing by sex
//   and occasion, and those through the PIMs to the real parameters;
// - the real parameters through the link and the design matrix to the working parameters.
// Survival whose design row names a covariate is evaluated per cell: its adjoint is gathered per
// covariate group (cells in covorder) and carried through that group's covariates. A model built
// from design data has an adjoint of its own (layoutgradient.cpp), as its cells have.
#include "gradient.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cellfactors.h"
#include "covariate.h"
#include "link.h"
#include "split.h"

using namespace likdetail;

namespace {

// A cell's covariates: width of them from at; those after them are +0.
struct Covs {
    const double* at;
    int width;
    double operator[](int code) const { return code < width ? at[code] : 0.0; }
};

Covs covsof(const std::array<double, maxcov>& cov) { return {cov.data(), maxcov}; }

double value(double e, const Covs& cov) { return covariate(e) ? cov[covcode(e)] : e; }

struct Pass : Bound {
    int lastdep[2] = {0, 0};

    // Adjoints by sex and occasion, laid out as est's tables.
    std::array<std::vector<double>, 2> bphi, bp, bdlt, bchi;
    std::vector<double> bpi, bcap, bsx, bfail;
    std::vector<double> barreal;  // by real parameter

    // The cell at hand: its own survival where it depends on the cell, and that survival's adjoint.
    std::array<std::vector<double>, 2> cphi, cbphi;
    std::array<std::vector<double>, 2> suffixof;
    std::vector<double> suffixq;
    std::vector<double> chicell;
    // Per covariate group: the linear predictor, real value and adjoint of each cell-dependent row.
    std::vector<double> gx, greal, gbar;
    std::vector<int> gstamp;
    struct Entry {
        int column;
        double value;
    };
    std::vector<std::vector<Entry>> nonzero;  // by design row
    // The path codes the cells at hand index: those of the parsed cells, or of the walk.
    const unsigned char* codes;

    Pass(Likelihood& l) : Bound(l), codes(l.hist->histcodes.data()) {
        for (int g = 0; g < 2; ++g) {
            for (int t = 1; t < years; ++t)
                if (lik.estdep[g][t]) lastdep[g] = t;
            bphi[g].assign(years + 1, 0.0);
            bp[g].assign(years + 1, 0.0);
            bdlt[g].assign(years + 1, 0.0);
            bchi[g].assign(years + 1, 0.0);
            cphi[g].assign(years + 1, 0.0);
            cbphi[g].assign(years + 1, 0.0);
        }
        bpi.assign(years + 1, 0.0);
        bcap.assign(2 * stride, 0.0);
        bsx.assign(2 * stride, 0.0);
        bfail.assign(2 * stride, 0.0);
        suffixq.assign(years + 2, 0.0);
        suffixof[0].assign(years + 2, 0.0);
        suffixof[1].assign(years + 2, 0.0);
        chicell.assign(years + 1, 0.0);
    }

    bool covariates() const { return lastdep[0] > 0 || lastdep[1] > 0; }

    double phi(int g, int t) const { return lik.estdep[g][t] ? cphi[g][t] : lik.estphi[g][t]; }

    void addphi(int g, int t, double b) {
        if (lik.estdep[g][t])
            cbphi[g][t] += b;
        else
            bphi[g][t] += b;
    }

    // Survival of the cell-dependent entries of sex g from occasion from up, for the cell with
    // covariates cov of group stamp (each row evaluated once per group).
    void cellsurvival(int g, int from, const Covs& cov, int stamp) {
        for (int t = from; t <= lastdep[g]; ++t) {
            if (!lik.estdep[g][t]) continue;
            int v = model.jsrv[g][t - 1];
            if (gstamp[v] != stamp) {
                double x = 0.0;
                for (const Entry& e : nonzero[v]) x = x + lik.par[e.column] * value(e.value, cov);
                gx[v] = x;
                greal[v] = linkreal(lik.itrans, x);
                gstamp[v] = stamp;
            }
            cphi[g][t] = greal[v];
        }
    }

    // Path product of sex g over occasions f+1..l of the cell whose codes start at code.
    double path(int g, const cellpath& cell) const {
        const unsigned char* code = codes + cell.codes;
        const double* cap = lik.estcap.data() + g * stride;
        const double* sx = lik.estsex.data() + g * stride;
        double p1 = 1.0;
        for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) {
            int at = t * path_codes + *code;
            p1 = p1 * (phi(g, t - 1) * cap[at] * sx[at]);
        }
        return p1;
    }

    // The products of sex g's path factors of the cell from occasion t to its last capture, into
    // suffix[g][t] (1 past the last); returns the whole product, occasions f+1..l.
    double suffixes(int g, const cellpath& cell) {
        const unsigned char* code = codes + cell.codes;
        const double* cap = lik.estcap.data() + g * stride;
        const double* sx = lik.estsex.data() + g * stride;
        std::vector<double>& suffix = suffixof[g];
        int f = cell.fcap, l = cell.lcap;
        suffix[l + 1] = 1.0;
        for (int t = l; t > f; --t) {
            int at = t * path_codes + code[t - f - 1];
            suffix[t] = suffix[t + 1] * (phi(g, t - 1) * cap[at] * sx[at]);
        }
        return suffix[f + 1];
    }

    // The adjoint b of the path product of sex g back to its factors (suffixes(g, cell) first).
    void pathback(int g, const cellpath& cell, double b) {
        const unsigned char* code = codes + cell.codes;
        const double* cap = lik.estcap.data() + g * stride;
        const double* sx = lik.estsex.data() + g * stride;
        const std::vector<double>& suffix = suffixof[g];
        int f = cell.fcap, l = cell.lcap;
        double prefix = b;
        for (int t = f + 1; t <= l; ++t) {
            int at = t * path_codes + code[t - f - 1];
            double ph = phi(g, t - 1), c = cap[at], s = sx[at];
            double bf = prefix * suffix[t + 1];
            addphi(g, t - 1, bf * c * s);
            bcap[g * stride + at] += bf * ph * s;
            bsx[g * stride + at] += bf * ph * c;
            prefix = prefix * (ph * c * s);
        }
    }

    // chi(l) of sex g for the cell at hand.
    double chi(int g, int l) {
        if (l > lastdep[g]) return lik.chi[g][l - 1];
        double x = lik.chi[g][lastdep[g]];
        chicell[lastdep[g]] = x;
        for (int t = lastdep[g]; t >= l; --t) {
            double ph = phi(g, t);
            x = (1.0 - lik.estp[g][t + 1]) * ph * x + 1.0 - ph;
            chicell[t - 1] = x;
        }
        return x;
    }

    // The adjoint b of chi(l) of sex g: into the shared chi above the cell-dependent survival,
    // through the cell's own recursion below it (chicell as chi(g, l) left it).
    void chiback(int g, int l, double b) {
        if (l > lastdep[g]) {
            bchi[g][l - 1] += b;
            return;
        }
        for (int t = l; t <= lastdep[g]; ++t) {
            double ph = phi(g, t), q = 1.0 - lik.estp[g][t + 1];
            addphi(g, t, b * (q * chicell[t] - 1.0));
            bp[g][t + 1] -= b * (ph * chicell[t]);
            b = b * (q * ph);
        }
        bchi[g][lastdep[g]] += b;
    }

    // Probability of parsed cell k (before any normalisation); with back, its adjoint w carried
    // back instead (the path products then come from the suffixes, and 0 is returned). The
    // cell's own survival must be in cphi.
    double cell(int k, double w, bool back) { return cell(hist.cells[k], w, back); }

    double cell(const cellpath& cell, double w, bool back) {
        int f = cell.fcap, l = cell.lcap;
        const bool released = !cell.lost;
        if (cell.sex < 0) {
            double p1 = back ? suffixes(0, cell) : path(0, cell), p2 = back ? suffixes(1, cell) : path(1, cell);
            double chi0 = closing(cell, chi(0, l));
            double chi1 = closing(cell, chi(1, l));  // overwrites sex 0's recursion in chicell: redone below
            double pi = lik.estpi[f];
            double d0 = dlta ? 1.0 - lik.estdlt[0][f] : 1.0, d1 = dlta ? 1.0 - lik.estdlt[1][f] : 1.0;
            if (!back) return mixture(lik, f, p1, p2, chi0, chi1, dlta);
            pathback(0, cell, w * (d0 * (pi * chi0)));
            pathback(1, cell, w * (d1 * ((1.0 - pi) * chi1)));
            bpi[f] += w * (p1 * d0 * chi0) - w * (p2 * d1 * chi1);
            if (dlta) {
                bdlt[0][f] -= w * (p1 * pi * chi0);
                bdlt[1][f] -= w * (p2 * (1.0 - pi) * chi1);
            }
            if (released) {
                chiback(1, l, w * (p2 * d1 * (1.0 - pi)));
                chi(0, l);
                chiback(0, l, w * (p1 * d0 * pi));
            }
            return 0.0;
        }
        int s = cell.sex;
        double p1 = back ? suffixes(s, cell) : path(s, cell), x = closing(cell, chi(s, l));
        bool pied = model.piopt == PiOption::all;
        double a = !pied ? 1.0 : s == 0 ? lik.estpi[f] : 1.0 - lik.estpi[f];
        if (cell.animal && dlta) {
            // Sexed at one capture or more: (1 - q) * a * chi * p1, q the chance that none was.
            double q = unsexed(s, cell);
            if (!back) return sexedanimal(lik, cell, s, p1, x, q);
            pathback(s, cell, w * ((1.0 - q) * a * x));
            if (released) chiback(s, l, w * ((1.0 - q) * a * p1));
            if (pied) bpi[f] += (s == 0 ? 1.0 : -1.0) * (w * ((1.0 - q) * x * p1));
            unsexedback(s, cell, -(w * (a * x * p1)));
            return 0.0;
        }
        if (!back) return known(lik, cell, s, p1, x, dlta);
        double d = !dlta ? 1.0 : cell.ufirst ? 1.0 - lik.estdlt[s][f] : lik.estdlt[s][f];
        pathback(s, cell, w * (d * a * x));
        if (released) chiback(s, l, w * (d * a * p1));
        if (pied) bpi[f] += (s == 0 ? 1.0 : -1.0) * (w * (d * x * p1));
        if (dlta) bdlt[s][f] += (cell.ufirst ? -1.0 : 1.0) * (w * (a * x * p1));
        return 0.0;
    }

    // q, the chance that no capture of a cell of sex g recorded per animal was sexed: 1 - delta at
    // its first capture times the factors of its later captures.
    double unsexed(int g, const cellpath& cell) const {
        const unsigned char* code = codes + cell.codes;
        const double* nosex = lik.estfail.data() + g * stride;
        double q = 1.0 - lik.estdlt[g][cell.fcap];
        for (int t = cell.fcap + 1; t <= cell.lcap; ++t, ++code) q = q * nosex[t * path_codes + *code];
        return q;
    }

    // The adjoint bq of q back to delta at the first capture and to the factors of the later ones
    // (by prefix and suffix products, so that a factor of 0 costs nothing special).
    void unsexedback(int g, const cellpath& cell, double bq) {
        const unsigned char* code = codes + cell.codes;
        const double* nosex = lik.estfail.data() + g * stride;
        std::vector<double>& suffix = suffixq;
        int f = cell.fcap, l = cell.lcap;
        suffix[l + 1] = 1.0;
        for (int t = l; t > f; --t) suffix[t] = suffix[t + 1] * nosex[t * path_codes + code[t - f - 1]];
        bdlt[g][f] -= bq * suffix[f + 1];
        double prefix = bq * (1.0 - lik.estdlt[g][f]);
        for (int t = f + 1; t <= l; ++t) {
            int at = t * path_codes + code[t - f - 1];
            bfail[g * stride + at] += prefix * suffix[t + 1];
            prefix = prefix * nosex[at];
        }
    }

    // The adjoint of survival entry (g, t) of the cell at hand into its covariate group's rows.
    void gathercell() {
        for (int g = 0; g < 2; ++g)
            for (int t = 1; t <= lastdep[g]; ++t) {
                if (cbphi[g][t] != 0.0) gbar[model.jsrv[g][t - 1]] += cbphi[g][t];
                cbphi[g][t] = 0.0;
            }
    }

    // The group's row adjoints through the link and its covariates into grad.
    void flushgroup(const Covs& cov, std::vector<double>& grad) {
        for (int g = 0; g < 2; ++g)
            for (int t = 1; t <= lastdep[g]; ++t) {
                int v = model.jsrv[g][t - 1];
                if (!lik.estdep[g][t] || gbar[v] == 0.0) continue;
                double b = gbar[v] * linkgradient(lik.itrans, gx[v]);
                for (const Entry& e : nonzero[v]) grad[e.column] += b * value(e.value, cov);
                gbar[v] = 0.0;
            }
    }

    void cells(std::vector<double>& grad) {
        const int count = static_cast<int>(hist.cells.size());
        const bool cov = covariates();
        if (cov) {
            int bound = static_cast<int>(model.desmat.size());
            gx.assign(bound, 0.0);
            greal.assign(bound, 0.0);
            gbar.assign(bound, 0.0);
            gstamp.assign(bound, 0);
            // The nonzero entries of the rows of the cell-dependent survival (zeros add nothing).
            nonzero.assign(bound, {});
            for (int g = 0; g < 2; ++g)
                for (int t = 1; t <= lastdep[g]; ++t) {
                    const int v = model.jsrv[g][t - 1];
                    if (!lik.estdep[g][t] || !nonzero[v].empty()) continue;
                    for (int c = 1; c <= model.ncols; ++c)
                        if (model.desmat[v][c] != 0.0) nonzero[v].push_back({c, model.desmat[v][c]});
                }
        }
        // The weights of every cell, cohort by cohort, from its unnormalised probability.
        // With covariates the weights are kept in the walk's order (place[k]: where cell k is
        // walked), so that the walk reads them front to back.
        Split* split = lik.split;
        const int parts = splitparts(count);
        std::vector<double> wcell(count, 0.0), raw, w, rawcell;
        std::vector<int> place;
        if (cov) {
            place.resize(count);
            for (int i = 0; i < count; ++i) place[hist.covorder[i]] = i;
        }
        // Each cell's unnormalised probability is its own: computed part by part on the threads,
        // each with a pass of its own for the cell's survival, it is the same to the bit.
        if (!dlta && split && parts > 1) {
            rawcell.assign(count, 0.0);
            std::vector<Pass> helpers(static_cast<std::size_t>(split->threads()) - 1, *this);
            split->run(parts, [&](int part, int thread) {
                Pass& on = thread == 0 ? *this : helpers[static_cast<std::size_t>(thread) - 1];
                const int to = std::min(count, (part + 1) * split_part);
                for (int k = part * split_part; k < to; ++k) rawcell[k] = on.unnormalised(k, cov);
            });
        }
        for (int c = 1; c <= study.ncoht; ++c) {
            const int cells = study.nclass[c], first = hist.cellfirst[c];
            raw.assign(cells + 1, 0.0);
            w.assign(cells + 1, 0.0);
            for (int j = 1; j < cells; ++j)
                raw[j] = dlta ? lik.p[c][j] : rawcell.empty() ? unnormalised(first + j - 1, cov) : rawcell[first + j - 1];
            cellweights(lik, c, dlta, raw, w);
            for (int j = 1; j < cells; ++j) wcell[cov ? place[first + j - 1] : first + j - 1] = w[j];
        }
        if (!split || parts < 2) {
            back(wcell, 0, count, grad);
            return;
        }
        // The adjoints part by part, each into tables and a gradient of its own, then added part
        // after part in their order.
        std::vector<std::unique_ptr<Pass>> sums(static_cast<std::size_t>(parts));
        std::vector<std::vector<double>> grads(static_cast<std::size_t>(parts));
        split->run(parts, [&](int part, int) {
            auto on = std::make_unique<Pass>(*this);
            std::vector<double>& g = grads[static_cast<std::size_t>(part)];
            g.assign(grad.size(), 0.0);
            on->back(wcell, part * split_part, std::min(count, (part + 1) * split_part), g);
            sums[static_cast<std::size_t>(part)] = std::move(on);
        });
        for (int part = 0; part < parts; ++part) {
            absorb(*sums[static_cast<std::size_t>(part)]);
            const std::vector<double>& g = grads[static_cast<std::size_t>(part)];
            for (std::size_t c = 0; c < grad.size(); ++c) grad[c] += g[c];
        }
    }

    // Unnormalised probability of parsed cell k, its survival worked out for its own covariates.
    double unnormalised(int k, bool cov) {
        if (cov) {
            const cellpath& at = hist.cells[k];
            const int j = k - hist.cellfirst[at.cohort] + 1;
            const Covs covs = covsof(study.icov[at.cohort][j]);
            for (int g = 0; g < 2; ++g) cellsurvival(g, 1, covs, -(k + 1));
        }
        return cell(k, 0.0, false);
    }

    // The adjoints of the cells at positions from..to-1 (of the walk, with covariates) with
    // weights wcell into this pass's tables and into g.
    void back(const std::vector<double>& wcell, int from, int to, std::vector<double>& g) {
        if (!covariates()) {
            for (int k = from; k < to; ++k)
                if (wcell[k] != 0.0) cell(k, wcell[k], true);
            return;
        }
        // The walk reads the cells, their codes and their covariates laid out in its own order.
        codes = hist.walkcodes.data();
        const int width = hist.covwidth;
        int group = 0;
        Covs covs{nullptr, 0};
        for (int i = from; i < to; ++i) {
            const double weight = wcell[i];
            if (hist.covgroup[i] != group) {
                if (group > 0) flushgroup(covs, g);
                group = hist.covgroup[i];
                covs = {hist.walkcov.data() + static_cast<std::size_t>(group - 1) * width, width};
            }
            if (weight == 0.0) continue;
            for (int s = 0; s < 2; ++s) cellsurvival(s, 1, covs, group);
            cell(hist.walk[i], weight, true);
            gathercell();
        }
        if (group > 0) flushgroup(covs, g);
        codes = hist.histcodes.data();
    }

    // The adjoint tables of other added into this pass's.
    void absorb(const Pass& other) {
        auto add = [](std::vector<double>& to, const std::vector<double>& from) {
            for (std::size_t i = 0; i < to.size(); ++i) to[i] += from[i];
        };
        for (int g = 0; g < 2; ++g) {
            add(bphi[g], other.bphi[g]);
            add(bp[g], other.bp[g]);
            add(bdlt[g], other.bdlt[g]);
            add(bchi[g], other.bchi[g]);
        }
        add(bpi, other.bpi);
        add(bcap, other.bcap);
        add(bsx, other.bsx);
        add(bfail, other.bfail);
    }

    // chi's recursion above the cell-dependent survival, then the factor tables, back to survival,
    // capture and sexing by sex and occasion.
    void tables() {
        for (int g = 0; g < 2; ++g) {
            const std::vector<double>& phi = lik.estphi[g];
            const std::vector<double>& pg = lik.estp[g];
            const std::vector<double>& chi = lik.chi[g];
            for (int t = lastdep[g] + 1; t <= years - 1; ++t) {
                double b = bchi[g][t - 1], q = 1.0 - pg[t + 1];
                if (b == 0.0) continue;
                bchi[g][t] += b * (q * phi[t]);
                bphi[g][t] += b * (q * chi[t] - 1.0);
                bp[g][t + 1] -= b * (phi[t] * chi[t]);
            }
            for (int t = 2; t <= years; ++t) {
                const double* bc = bcap.data() + g * stride + t * path_codes;
                const double* bs = bsx.data() + g * stride + t * path_codes;
                double p = pg[t], d = dlta ? lik.estdlt[g][t] : 0.0;
                double b = -bc[0] + bc[1] + bc[2] + bc[3] + bc[4] - bc[5] - bc[8] + bc[9];
                b += dlta ? (bc[6] + bc[7]) * (1.0 - d) : bc[6] + bc[7];
                bp[g][t] += b;
                if (dlta) {
                    bdlt[g][t] += -(bc[6] + bc[7]) * p - bs[1] + bs[2];
                    bdlt[g][t] -= bfail[g * stride + t * path_codes + 9];
                    if (after) bdlt[g][t] += -bs[3] + bs[4];
                }
            }
        }
    }

    // The adjoints of the probabilities by sex and occasion through the PIMs to the real
    // parameters, and those through the link and the design matrix into grad.
    void reals(std::vector<double>& grad) {
        barreal.assign(std::max(model.desmat.size(), static_cast<std::size_t>(lik.nest) + 1), 0.0);
        auto add = [&](int v, double b) {
            if (v > 0 && b != 0.0) {
                if (v >= static_cast<int>(barreal.size())) barreal.resize(v + 1, 0.0);
                barreal[v] += b;
            }
        };
        for (int g = 0; g < 2; ++g) {
            for (int t = 1; t <= years - 1; ++t)
                if (!lik.estdep[g][t]) add(model.jsrv[g][t - 1], bphi[g][t]);
            for (int u = 2; u <= years; ++u) add(model.jp[g][u - 2], bp[g][u]);
            if (dlta)
                for (int t = 1; t <= years; ++t) add(model.jdlta[g][t - 1], bdlt[g][t]);
        }
        for (int t = 1; t <= years; ++t) add(model.jpi[t - 1], bpi[t]);

        const bool identity = lik.itrans == Link::none || model.idmat == Design::identity;
        for (int v = 1; v < static_cast<int>(barreal.size()); ++v) {
            double b = barreal[v];
            if (b == 0.0) continue;
            if (identity) {
                if (v <= lik.nest) grad[v] += lik.itrans == Link::none ? b : b * linkgradient(lik.itrans, lik.par[v]);
                continue;
            }
            // Rows that name a covariate take those of cell 1 of cohort 1, as ss evaluates them.
            const std::vector<double>& row = model.desmat[v];
            static const std::array<double, maxcov> none{};
            const Covs cov = covsof(study.icov.size() > 1 && study.icov[1].size() > 1 ? study.icov[1][1] : none);
            // Zero entries add nothing to either sum.
            double x = 0.0;
            for (int c = 1; c <= model.ncols; ++c)
                if (row[c] != 0.0) x = x + lik.par[c] * value(row[c], cov);
            double bx = b * linkgradient(lik.itrans, x);
            for (int c = 1; c <= model.ncols; ++c)
                if (row[c] != 0.0) grad[c] += bx * value(row[c], cov);
        }
    }
};

}  // namespace

void likdetail::cellweights(const Likelihood& lik, int c, bool dlta, const std::vector<double>& raw,
                            std::vector<double>& w) {
    const Study& study = *lik.study;
    const int cells = study.nclass[c];
    const double* oc = study.obs[c].data();
    const double eps = probfloor(lik);
    if (dlta) {
        double sum = 0.0;
        for (int j = 1; j < cells; ++j) sum = sum + raw[j];
        double rest = 1.0 - sum;
        double common = rest >= eps ? oc[cells] / rest : 0.0;
        for (int j = 1; j < cells; ++j) w[j] = (raw[j] >= eps ? -oc[j] / raw[j] : 0.0) + common;
        return;
    }
    double sum = 0.0;
    for (int j = 1; j < cells; ++j) sum = sum + raw[j];
    if (sum == 0.0 || std::isnan(sum)) {
        for (int j = 1; j < cells; ++j) w[j] = 0.0;
        return;
    }
    double counted = 0.0;
    for (int j = 1; j < cells; ++j)
        if (raw[j] / sum >= eps) counted += oc[j];
    for (int j = 1; j < cells; ++j) w[j] = (raw[j] / sum >= eps ? -oc[j] / raw[j] : 0.0) + counted / sum;
}

double gradient(Likelihood& lik, Sink& sink, const std::vector<double>& ppar, std::vector<double>& grad,
                bool evaluated) {
    double value = evaluated ? 0.0 : est(lik, sink, ppar);
    grad.assign(static_cast<std::size_t>(lik.nest) + 1, 0.0);
    if (lik.model->layout.on) {
        layoutgradient(lik, grad);
        grad[0] = 0.0;
        return value;
    }
    Pass pass(lik);
    pass.cells(grad);
    pass.tables();
    pass.reals(grad);
    grad[0] = 0.0;
    return value;
}
