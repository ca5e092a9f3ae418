// gofstep: goodness-of-fit test of an identity-design fit. Cohort by cohort, the expected count of
// a cell is the cohort size times the cell probability of the last likelihood evaluation. Writes
// the cell table (cells with a probability outside 0..1 are marked and kept), one pooled Pearson
// line per cohort (cspool), the G statistic over all cells with its probability, the two
// machine-readable lines "@@" and "@=" and the pooled Pearson total; adds the logarithms of the
// multinomial coefficients to xll unless NOB was given; fills nestsv, ndfsav, modgof, gofg and
// gofdf of the record modsav[modnum]. Expected values of 10^-nsig or less add nothing to G or to
// a cell's chi-square. A chi-square probability that fails is warned about and used as computed.
// Cohort tables that do not hold their cells end the run through runerror.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "../script/script.h"
#include "../stats/stats.h"
#include "gof.h"

namespace {

// The run state must hold every cell the step visits; a mismatch is a fault of the data tables.
void checktables(RunState& st) {
    if (st.modnum < 1 || st.modnum >= static_cast<int>(st.modsav.size()))
        runerror(st, "goodness-of-fit test: no record for model " + std::to_string(st.modnum));
    for (int i = 1; i <= st.ncoht; ++i) {
        const std::size_t c = static_cast<std::size_t>(i);
        bool fits = c < st.nclass.size() && c < st.n.size() && c < st.obs.size() && c < st.p.size() &&
                    c < st.caphis.size();
        if (fits) {
            const std::size_t cells = static_cast<std::size_t>(std::max(st.nclass[c], 0));
            fits = cells < st.obs[c].size() && cells < st.p[c].size() && cells < st.caphis[c].size();
        }
        if (!fits) runerror(st, "goodness-of-fit test: the tables of cohort " + std::to_string(i) +
                                    " do not hold its cells");
    }
}

// Creates one of the two working rows, or ends the run naming it.
void create(RunState& st, std::vector<double>& row, std::size_t size, const char* name) {
    try {
        row.assign(size, 0.0);
    } catch (const std::bad_alloc&) {
        runerror(st, std::string("allocating memory for ") + name + "\n");
    } catch (const std::length_error&) {
        runerror(st, std::string("allocating memory for ") + name + "\n");
    }
}

}  // namespace

void gofstep(RunState& st, double& xll) {
    checktables(st);
    modsave& rec = st.modsav[st.modnum];
    const double t = std::pow(10.0, -st.nsig);

    std::fprintf(st.G, "\n               GOODNESS-OF-FIT TEST FOR MODEL %s\n", rec.modnam.c_str());
    std::fprintf(st.G, "   Cohort  Cell   Observed  Expected  Chi-square Note\n");
    std::fprintf(st.G, "   ------  ----   --------  --------  ---------- -------------\n");

    // Room for the largest cohort; mxcl1 already counts it unless the tables grew after the pre-scan.
    int room = st.mxcl1;
    for (int i = 1; i <= st.ncoht; ++i) room = std::max(room, st.nclass[i]);
    const std::size_t size = static_cast<std::size_t>(std::max(room, 0)) + 1;
    std::vector<double> observ, expect;
    create(st, observ, size, "observ");
    create(st, expect, size, "expect");
    const long bytes = 16 * static_cast<long>(size);
    st.tmem += bytes;

    double chisq = 0.0, chisqp = 0.0;
    int ndf = 0, ndfp = 0;
    for (int i = 1; i <= st.ncoht; ++i) {
        if (!st.nobinc) xll = xll + dlgama(st.n[i] + 1);
        for (int k = 1; k <= st.nclass[i]; ++k) {
            if (!st.nobinc) xll = xll - dlgama(st.obs[i][k] + 1);
            const double e = expect[k] = st.n[i] * st.p[i][k];
            const double o = observ[k] = st.obs[i][k];
            const double g = e > t && o > 0 ? 2.0 * o * std::log(o / e) : 0.0;
            const double pearson = e > t ? (o - e) * (o - e) / e : 0.0;
            if (st.detail) {
                const bool outside = st.p[i][k] < 0 || st.p[i][k] > 1;
                std::fprintf(st.G, "   %4d    %3d%12.3f %9.3f %10.3f   %s %s\n", i, k, o, e, pearson,
                             st.caphis[i][k].c_str(), outside ? "NOT 0<P<1" : " ");
            }
            chisq = chisq + g;
        }
        ndf = ndf + st.nclass[i] - 1;
        int ndfi = st.nclass[i] - 1;
        const double chisqi = cspool(observ, expect, ndfi, st.nclass[i]);
        chisqp = chisqp + chisqi;
        ndfp = ndfp + ndfi;
        if (st.detail) {
            int ier = 0;
            const double prob = 1 - cdtr(chisqi, ndfi, ier);
            std::fprintf(st.G, "   %4d Cohort N=%10.3f df=%3d   %10.3f   P = %6.4f\n", i, st.n[i], ndfi, chisqi,
                         prob);
        }
    }
    observ.clear();
    observ.shrink_to_fit();
    expect.clear();
    expect.shrink_to_fit();
    st.tmem -= bytes;
    if (st.detail) std::fprintf(st.G, "   ------------------------------------------------------------\n");

    ndf = ndf - st.nest;
    rec.nestsv = st.nest;
    rec.ndfsav = ndf;
    int ier = 0;
    double prob = 1 - cdtr(chisq, ndf, ier);
    if (ier != 0) std::fprintf(st.G, "\n *** WARNING: ERROR with chi-square probability.\n");
    rec.modgof = prob;
    ndfp = ndfp - st.nest;

    const double aic = -2 * xll + 2 * st.nest;
    std::fprintf(st.G, "@@%5d%5d%5d%4d %13.6g%4d %13.6g%13.6g%13.6g\n", st.modnum, st.ieropt, 0, ndf, chisq, ndfp,
                 chisqp, xll, aic);
    std::fprintf(st.G, "@=%13.6g %13.6g %4d %s\n", aic, xll, st.nest, rec.modnam.c_str());
    if (st.detail) {
        std::fprintf(st.G, "   G Total (Degrees of freedom = %4d) %11.3g\n", ndf, chisq);
        std::fprintf(st.G, "   Pr(Larger Chi-square) = %6.4f)\n", prob);
    }
    rec.gofg = chisq;
    rec.gofdf = ndf;

    if (ndfp > 0) {
        ier = 0;
        prob = 1 - cdtr(chisqp, ndfp, ier);
        if (ier != 0) std::fprintf(st.out, "\n *** WARNING: ERROR with chi-square probability.\n");
        if (st.detail) {
            std::fprintf(st.G, "   With pooling, Degrees of freedom = %4d  Pearson Chi-square = %11.3f\n", ndfp,
                         chisqp);
            std::fprintf(st.G, "   Pr(Larger Chi-square) = %6.4f)\n", prob);
        }
    }
}
