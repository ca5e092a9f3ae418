// multistart: STARTS=n. Mixture likelihoods like this model's may have several maxima; n more fits
// from random starting points tell whether the given start found the best one. The points are
// drawn one after another from a 64-bit Mersenne twister seeded with SEED (so they do not depend on
// the threads), and fitted side by side. A fit counts as reaching the best function value when it
// lies within max(1e-4, 1e-6 |best|) of it.
#include <algorithm>
#include <cmath>
#include <random>

#include "../core/parallel.h"
#include "estimate.h"

namespace {

double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// A working value whose real value is u under link itrans.
double working(Link itrans, double u) {
    switch (itrans) {
    case Link::logit:
        return std::log(u / (1.0 - u));
    case Link::sine:
        return std::asin(2.0 * u - 1.0);
    default:
        return u;
    }
}

}  // namespace

void multistart(const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result) {
    Starts& s = result.starts;
    s.count = opt.starts;
    s.seed = opt.seed;
    s.given = result.fval;
    const int n = lik.nest;
    const bool identity = lik.model->idmat == Design::identity;

    std::mt19937_64 rng(opt.seed);
    std::vector<std::vector<double>> points(static_cast<std::size_t>(s.count));
    for (std::vector<double>& x : points) {
        x.assign(work.ppar.size(), 0.0);
        for (int i = 1; i <= n; ++i)
            x[i] = identity ? working(opt.itrans, 0.1 + 0.8 * uniform(rng)) : -1.5 + 3.0 * uniform(rng);
    }
    std::vector<Refit> fits(static_cast<std::size_t>(s.count));
    parallel(s.count, opt.threads, [&](int k) { fits[k] = refit(lik, opt, points[k]); });

    s.best = result.fval;
    for (int k = 0; k < s.count; ++k) {
        s.fvals.push_back(fits[k].fval);
        if (std::isnan(fits[k].fval)) {
            ++s.failed;
        } else if (fits[k].fval < s.best || std::isnan(s.best)) {
            s.best = fits[k].fval;
            s.bestfrom = k + 1;
        }
    }
    s.tolerance = std::max(1e-4, 1e-6 * std::fabs(s.best));
    s.reached = std::fabs(s.given - s.best) <= s.tolerance ? 1 : 0;
    for (double f : s.fvals)
        if (std::fabs(f - s.best) <= s.tolerance) ++s.reached;

    // A start that did better than the given one by more than the tolerance: its fit is kept.
    if (s.bestfrom > 0 && !(std::fabs(s.given - s.best) <= s.tolerance)) {
        const Refit& best = fits[s.bestfrom - 1];
        for (int i = 1; i <= n; ++i) work.ppar[i] = best.x[i];
        std::copy(best.h.begin(), best.h.end(), work.h.begin());
        std::copy(best.g.begin(), best.g.begin() + n + 1, work.g.begin());
        std::copy(best.w.begin(), best.w.begin() + 4, work.w.begin());
        result.fval = best.fval;
        result.ieropt = best.ieropt;
        for (int i = 1; i <= n; ++i) lik.par[i] = work.ppar[i];
    } else {
        s.bestfrom = 0;
    }
}
