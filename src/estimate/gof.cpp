// gofstep: goodness-of-fit test of an identity-design fit. Cohort by cohort, the expected count of
// a cell is the cohort size times the cell probability of the last likelihood evaluation. Keeps
// the cell table (cells with a probability outside 0..1 are marked and kept), the pooled Pearson
// chi-square of each cohort (cspool), the G statistic over all cells with its probability and the
// pooled Pearson total, for the report (its table, the "@@" and "@=" lines); adds the logarithms of
// the multinomial coefficients to the log-likelihood unless NOB was given. Expected values of
// 10^-nsig or less add nothing to G or to a cell's chi-square. A chi-square probability that fails
// is noted (the pooled one warned about on the console) and used as computed. Cohort tables that
// do not hold their cells are an internal error. A study with animals lost on capture gets no
// test: the expected count of a cell is the cohort size times its probability only when every
// animal is released (a loss is a decision the model does not describe), so the step says so and
// leaves the log-likelihood as it is.
#include <algorithm>
#include <cmath>

#include "../core/alloc.h"
#include "../core/textf.h"
#include "../stats/stats.h"
#include "estimate.h"

namespace {

// The tables must hold every cell the step visits; a mismatch is a fault of the data tables.
void checktables(const Likelihood& lik) {
    const Study& study = *lik.study;
    for (int i = 1; i <= study.ncoht; ++i) {
        const std::size_t c = static_cast<std::size_t>(i);
        bool fits = c < study.nclass.size() && c < study.n.size() && c < study.obs.size() && c < lik.p.size() &&
                    c < study.caphis.size();
        if (fits) {
            const std::size_t cells = static_cast<std::size_t>(std::max(study.nclass[c], 0));
            fits = cells < study.obs[c].size() && cells < lik.p[c].size() && cells < study.caphis[c].size();
        }
        if (!fits) internalerror("gofstep", "the tables of cohort " + std::to_string(i) + " do not hold its cells");
    }
}

}  // namespace

void gofstep(Sink& sink, const FitOptions& opt, const Likelihood& lik, FitResult& result) {
    checktables(lik);
    const Study& study = *lik.study;
    if (!study.lost.empty()) {
        result.gof = Goodness{};
        result.gof.lost = true;
        result.reached = Step::gofdone;
        return;
    }
    const int nest = lik.nest;
    const double t = std::pow(10.0, -opt.nsig);
    double& xll = result.xll;
    Goodness& gof = result.gof;
    gof = Goodness{};
    gof.ran = true;
    result.multinomial = !opt.nobinc;
    // The variance step left no evaluation behind whose dump waits to be filed.
    result.reached = Step::gof;

    // Room for the largest cohort.
    int room = 0;
    for (int i = 1; i <= study.ncoht; ++i) room = std::max(room, study.nclass[i]);
    const std::size_t size = static_cast<std::size_t>(std::max(room, 0)) + 1;
    std::vector<double> observ, expect;
    allocate("observ\n", [&] { observ.assign(size, 0.0); });
    allocate("expect\n", [&] { expect.assign(size, 0.0); });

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
            const bool outside = lik.p[i][k] < 0 || lik.p[i][k] > 1;
            gof.cells.push_back({i, k, o, e, pearson, study.caphis[i][k], outside});
            chisq = chisq + g;
        }
        ndf = ndf + study.nclass[i] - 1;
        int ndfi = study.nclass[i] - 1;
        const double chisqi = cspool(observ, expect, ndfi, study.nclass[i]);
        chisqp = chisqp + chisqi;
        ndfp = ndfp + ndfi;
        int ier = 0;
        gof.cohorts.push_back({i, study.n[i], ndfi, chisqi, 1 - cdtr(chisqi, ndfi, ier)});
    }

    ndf = ndf - nest;
    int ier = 0;
    double prob = 1 - cdtr(chisq, ndf, ier);
    gof.probfailed = ier != 0;
    ndfp = ndfp - nest;
    result.aic = -2 * xll + 2 * nest;
    gof.ndf = ndf;
    gof.chisq = chisq;
    gof.prob = prob;
    gof.ndfp = ndfp;
    gof.chisqp = chisqp;

    if (ndfp > 0) {
        ier = 0;
        prob = 1 - cdtr(chisqp, ndfp, ier);
        if (ier != 0) sink.warning("\n *** WARNING: ERROR with chi-square probability.\n");
        gof.probp = prob;
    }
    result.reached = Step::gofdone;
}
