// multistart: STARTS=n. Mixture likelihoods like this model's may have several maxima; n more fits
// from random starting points tell whether the given start found the best one. Start k draws its
// point from a stream of its own (startstream: SEED and k), so a start's point depends neither on
// the threads nor on which other starts run: the parts of a sharded run (--shard) each run their
// share and their fits join into the whole run's. A fit counts as reaching the best function value
// when it lies within max(1e-4, 1e-6 |best|) of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "../core/parallel.h"
#include "../core/tally.h"
#include "../core/textf.h"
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

std::mt19937_64 startstream(unsigned long long seed, int k) {
    // The fourth word keeps these streams apart from the bootstrap's replicate streams of one SEED.
    std::seed_seq seq{static_cast<std::uint32_t>(seed & 0xffffffffu), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(k), 0x53544152u};
    return std::mt19937_64(seq);
}

void beststart(Starts& s) {
    s.best = s.given;
    s.bestfrom = 0;
    s.failed = 0;
    for (std::size_t i = 0; i < s.fvals.size(); ++i) {
        const double f = s.fvals[i];
        if (std::isnan(f)) {
            ++s.failed;
        } else if (f < s.best || std::isnan(s.best)) {
            s.best = f;
            s.bestfrom = i < s.indices.size() ? s.indices[i] : static_cast<int>(i) + 1;
        }
    }
    s.tolerance = std::max(1e-4, 1e-6 * std::fabs(s.best));
    s.reached = std::fabs(s.given - s.best) <= s.tolerance ? 1 : 0;
    for (double f : s.fvals)
        if (std::fabs(f - s.best) <= s.tolerance) ++s.reached;
    // Only a start that did better than the given one by more than the tolerance replaces it.
    if (std::fabs(s.given - s.best) <= s.tolerance) s.bestfrom = 0;
}

void multistart(Sink& sink, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result) {
    Starts& s = result.starts;
    s.count = opt.starts;
    s.seed = opt.seed;
    s.given = result.fval;
    const int n = lik.nest;
    const bool identity = lik.model->idmat == Design::identity;

    // A model with a bootstrap runs every start in every part: its replicates are simulated from
    // the best fit, which each part must then hold.
    const bool every = opt.bootstrap > 0;
    for (int k = 0; k < s.count; ++k)
        if (every || opt.shard.mine(k)) s.indices.push_back(k + 1);
    const int m = static_cast<int>(s.indices.size());
    std::vector<std::vector<double>> points(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        std::mt19937_64 rng = startstream(opt.seed, s.indices[i]);
        std::vector<double>& x = points[i];
        x.assign(work.ppar.size(), 0.0);
        for (int j = 1; j <= n; ++j)
            x[j] = identity ? working(opt.itrans, 0.1 + 0.8 * uniform(rng)) : -1.5 + 3.0 * uniform(rng);
    }
    std::vector<Refit> fits(static_cast<std::size_t>(m));
    {
        Tally tally(sink, result.modnam + " starts", m);
        parallel(m, opt.threads, [&](int i) {
            fits[i] = refit(lik, opt, points[i]);
            tally.done();
        });
    }
    for (const Refit& f : fits) s.fvals.push_back(f.fval);
    beststart(s);
    s.part = opt.shard.part;
    s.parts = opt.shard.parts;

    if (s.bestfrom > 0) {
        const Refit& best = fits[std::find(s.indices.begin(), s.indices.end(), s.bestfrom) - s.indices.begin()];
        for (int i = 1; i <= n; ++i) work.ppar[i] = best.x[i];
        std::copy(best.h.begin(), best.h.end(), work.h.begin());
        std::copy(best.g.begin(), best.g.begin() + n + 1, work.g.begin());
        std::copy(best.w.begin(), best.w.begin() + 4, work.w.begin());
        result.fval = best.fval;
        result.ieropt = best.ieropt;
        for (int i = 1; i <= n; ++i) lik.par[i] = work.ppar[i];
    }
}

std::string startswarning(const Starts& s) {
    if (s.bestfrom <= 0) return "";
    return textf("random start %d reached a lower function value (%.8f) than the given starting values (%.8f): its "
                 "estimates are kept",
                 s.bestfrom, s.best, s.given);
}
