// gofstep: goodness-of-fit test of an identity-design fit. Cohort by cohort, the expected count of
// a cell is the cohort size times the cell probability of the last likelihood evaluation. Writes
// the cell table (cells with a probability outside 0..1 are marked and kept), one pooled Pearson
// line per cohort (cspool), the G statistic over all cells with its probability, the two
// machine-readable lines "@@" and "@=" and the pooled Pearson total; adds the logarithms of the
// multinomial coefficients to the log-likelihood unless NOB was given; fills result.gof. Expected
// values of 10^-nsig or less add nothing to G or to a cell's chi-square. A chi-square probability
// that fails is warned about and used as computed. Cohort tables that do not hold their cells are
// an internal error. A study with animals lost on capture gets no test: the expected count of a
// cell is the cohort size times its probability only when every animal is released (a loss is a
// decision the model does not describe), so the step says so and leaves the log-likelihood as it
// is.
#include <algorithm>
#include <cmath>

#include "../core/alloc.h"
#include "../stats/stats.h"
#include "estimate.h"

namespace {

// The tables must hold every cell the step visits; a mismatch is a fault of the data tables.
void checktables(Report& rep, const Likelihood& lik) {
    const Study& study = *lik.study;
    for (int i = 1; i <= study.ncoht; ++i) {
        const std::size_t c = static_cast<std::size_t>(i);
        bool fits = c < study.nclass.size() && c < study.n.size() && c < study.obs.size() && c < lik.p.size() &&
                    c < study.caphis.size();
        if (fits) {
            const std::size_t cells = static_cast<std::size_t>(std::max(study.nclass[c], 0));
            fits = cells < study.obs[c].size() && cells < lik.p[c].size() && cells < study.caphis[c].size();
        }
        if (!fits) internalerror(rep, "gofstep", "the tables of cohort " + std::to_string(i) + " do not hold its cells");
    }
}

}  // namespace

void gofstep(Report& rep, const FitOptions& opt, const Likelihood& lik, int mxcl1, FitResult& result) {
    checktables(rep, lik);
    const Study& study = *lik.study;
    if (!study.lost.empty()) {
        std::fprintf(rep.G, "\n               GOODNESS-OF-FIT TEST FOR MODEL %s\n", result.modnam.c_str());
        std::fprintf(rep.G, "   Not computed: the study holds animals lost on capture, and the test's expected counts\n"
                            "   (cohort size times cell probability) hold only when every animal is released.\n");
        result.gof = Goodness{};
        return;
    }
    const int nest = lik.nest;
    const double t = std::pow(10.0, -opt.nsig);
    double& xll = result.xll;
    Goodness& gof = result.gof;
    gof = Goodness{};
    gof.ran = true;
    result.multinomial = !opt.nobinc;

    std::fprintf(rep.G, "\n               GOODNESS-OF-FIT TEST FOR MODEL %s\n", result.modnam.c_str());
    std::fprintf(rep.G, "   Cohort  Cell   Observed  Expected  Chi-square Note\n");
    std::fprintf(rep.G, "   ------  ----   --------  --------  ---------- -------------\n");

    // Room for the largest cohort; mxcl1 already counts it unless the tables grew after the pre-scan.
    int room = mxcl1;
    for (int i = 1; i <= study.ncoht; ++i) room = std::max(room, study.nclass[i]);
    const std::size_t size = static_cast<std::size_t>(std::max(room, 0)) + 1;
    std::vector<double> observ, expect;
    allocate(rep, "observ\n", [&] { observ.assign(size, 0.0); });
    allocate(rep, "expect\n", [&] { expect.assign(size, 0.0); });
    const long bytes = 16 * static_cast<long>(size);
    rep.tmem += bytes;

    double chisq = 0.0, chisqp = 0.0;
    int ndf = 0, ndfp = 0;
    for (int i = 1; i <= study.ncoht; ++i) {
        if (!opt.nobinc) xll = xll + dlgama(study.n[i] + 1);
        for (int k = 1; k <= study.nclass[i]; ++k) {
            if (!opt.nobinc) xll = xll - dlgama(study.obs[i][k] + 1);
            const double e = expect[k] = study.n[i] * lik.p[i][k];
            const double o = observ[k] = study.obs[i][k];
            const double g = e > t && o > 0 ? 2.0 * o * std::log(o / e) : 0.0;
            const double pearson = e > t ? (o - e) * (o - e) / e : 0.0;
            if (rep.detail) {
                const bool outside = lik.p[i][k] < 0 || lik.p[i][k] > 1;
                std::fprintf(rep.G, "   %4d    %3d%12.3f %9.3f %10.3f   %s %s\n", i, k, o, e, pearson,
                             study.caphis[i][k].c_str(), outside ? "NOT 0<P<1" : " ");
            }
            chisq = chisq + g;
        }
        ndf = ndf + study.nclass[i] - 1;
        int ndfi = study.nclass[i] - 1;
        const double chisqi = cspool(rep, observ, expect, ndfi, study.nclass[i]);
        chisqp = chisqp + chisqi;
        ndfp = ndfp + ndfi;
        int ier = 0;
        const CohortFit cohort{i, study.n[i], ndfi, chisqi, 1 - cdtr(chisqi, ndfi, ier)};
        if (rep.detail) {
            std::fprintf(rep.G, "   %4d Cohort N=%10.3f df=%3d   %10.3f   P = %6.4f\n", i, study.n[i], ndfi, chisqi,
                         cohort.prob);
        }
        gof.cohorts.push_back(cohort);
    }
    observ.clear();
    observ.shrink_to_fit();
    expect.clear();
    expect.shrink_to_fit();
    rep.tmem -= bytes;
    if (rep.detail) std::fprintf(rep.G, "   ------------------------------------------------------------\n");

    ndf = ndf - nest;
    int ier = 0;
    double prob = 1 - cdtr(chisq, ndf, ier);
    if (ier != 0) std::fprintf(rep.G, "\n *** WARNING: ERROR with chi-square probability.\n");
    ndfp = ndfp - nest;

    const double aic = -2 * xll + 2 * nest;
    std::fprintf(rep.G, "@@%5d%5d%5d%4d %13.6g%4d %13.6g%13.6g%13.6g\n", result.modnum, result.ieropt, 0, ndf, chisq,
                 ndfp, chisqp, xll, aic);
    std::fprintf(rep.G, "@=%13.6g %13.6g %4d %s\n", aic, xll, nest, result.modnam.c_str());
    if (rep.detail) {
        std::fprintf(rep.G, "   G Total (Degrees of freedom = %4d) %11.3g\n", ndf, chisq);
        std::fprintf(rep.G, "   Pr(Larger Chi-square) = %6.4f)\n", prob);
    }
    gof.ndf = ndf;
    gof.chisq = chisq;
    gof.prob = prob;
    gof.ndfp = ndfp;
    gof.chisqp = chisqp;

    if (ndfp > 0) {
        ier = 0;
        prob = 1 - cdtr(chisqp, ndfp, ier);
        if (ier != 0) std::fprintf(rep.out, "\n *** WARNING: ERROR with chi-square probability.\n");
        gof.probp = prob;
        if (rep.detail) {
            std::fprintf(rep.G, "   With pooling, Degrees of freedom = %4d  Pearson Chi-square = %11.3f\n", ndfp,
                         chisqp);
            std::fprintf(rep.G, "   Pr(Larger Chi-square) = %6.4f)\n", prob);
        }
    }
}
