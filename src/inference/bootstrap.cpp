// bootstrap: the parametric bootstrap of a fit. The model's real probabilities at the estimates are
// evaluated once per listed cell (survival through ss for that cohort and cell, so that covariates
// count; capture, sex proportion and sexing as the likelihood evaluates them); each replicate then
// draws every cell's animals from its own stream (replicatestream), files the histories as PROC
// MODEL files a data file's cells (cellstudy), binds a copy of the likelihood to them and refits
// from the estimates. Replicate k's figures depend only on SEED and k. The observed deviance is
// the goodness-of-fit step's G when that step ran (an identity design), else the deviance of an
// evaluation at the estimates (by covariate group when survival depends on covariates). Quantiles
// interpolate between order statistics: the q quantile of m sorted values x(0..m-1) is x(h) with
// h = (m - 1) q, linear between neighbours.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>

#include "../core/parallel.h"
#include "../core/tally.h"
#include "../core/textf.h"
#include "../data/data.h"
#include "../estimate/estimate.h"
#include "../model/covariate.h"
#include "../model/simulate.h"
#include "inference.h"

namespace {

// The rates of the animals of cell j of cohort c, from the estimates in at.par.
AnimalRates cellrates(const Likelihood& at, int c, int j) {
    const Structure& model = *at.model;
    const int years = at.study->nyrs;
    AnimalRates r;
    const CellLayout& layout = model.layout;
    if (layout.on) {
        // The cell's group and cohort; survival over an interval of length d is phi^d.
        int g = 0;
        for (std::size_t i = 0; i < layout.groupcovs.size(); ++i)
            g = g * layout.grouplevels[i] + static_cast<int>(at.study->icov[c][j][layout.groupcovs[i]]);
        const std::vector<double>& d = at.study->intervals;
        for (int s = 0; s < 2; ++s) {
            for (int t = 1; t < years; ++t) {
                const double phi = ss(at, layout.pim[layout.at(PimKind::phi, g, c, 0, s, t)], c, j);
                r.phi[s].push_back(d.empty() ? phi : std::pow(phi, d[t - 1]));
            }
            for (int t = 2; t <= years; ++t) r.p[s].push_back(ss(at, layout.pim[layout.at(PimKind::p, g, c, 0, s, t)], c, j));
            for (int t = 1; t <= years; ++t)
                r.delta[s].push_back(model.dltaopt == DeltaOption::none
                                         ? 0.0
                                         : ss(at, layout.pim[layout.at(PimKind::dlta, g, c, 0, s, t)], c, j));
        }
        r.pi = ss(at, layout.pim[layout.at(PimKind::pi, g, c, 0, -1, c)], c, j);
        return r;
    }
    for (int s = 0; s < 2; ++s) {
        for (int t = 1; t < years; ++t) r.phi[s].push_back(ss(at, model.jsrv[s][t - 1], c, j));
        for (int t = 2; t <= years; ++t) r.p[s].push_back(ss(at, model.jp[s][t - 2], 1, 1));
        for (int t = 1; t <= years; ++t) r.delta[s].push_back(ss(at, model.jdlta[s][t - 1], 1, 1));
    }
    r.pi = ss(at, model.jpi[c - 1], 1, 1);
    return r;
}

// One replicate: its deviance, not a number when its refit failed.
double replicate(const Draws& draws, const Likelihood& base, const FitOptions& opt, const std::vector<double>& start,
                 unsigned long long seed, int k) {
    NullSink quiet;
    Study study;
    replicatestudy(draws, seed, k, study);
    const Histories hist = encode(study);
    Likelihood lik = base;
    lik.debug = 0;
    bind(lik, study, hist, *base.model);
    std::vector<double> x = start;
    if (lik.nest >= 1) {
        Refit r = refit(lik, opt, start);
        if (std::isnan(r.fval) || r.ieropt == 131) return NAN;
        x = r.x;
    }
    try {
        est(lik, quiet, x);
    } catch (const InternalError&) {
        throw;
    } catch (const FatalError&) {
        return NAN;
    }
    return deviance(study, lik.p, opt.nsig, covariatemodel(*base.model));
}

// The q quantile of sorted values.
double quantile(const std::vector<double>& sorted, double q) {
    const double h = static_cast<double>(sorted.size() - 1) * q;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

// The figures of b from its deviances and its observed deviance.

}  // namespace

void bootsummary(Bootstrap& b) {
    std::vector<double> kept;
    for (double d : b.deviances)
        if (!std::isnan(d)) kept.push_back(d);
    b.failed = static_cast<int>(b.deviances.size() - kept.size());
    if (kept.empty()) {
        b.mean = b.median = b.lower = b.upper = b.chat = b.p = NAN;
        return;
    }
    b.mean = std::accumulate(kept.begin(), kept.end(), 0.0) / static_cast<double>(kept.size());
    const double larger =
        static_cast<double>(std::count_if(kept.begin(), kept.end(), [&](double d) { return d >= b.observed; }));
    b.p = larger / static_cast<double>(kept.size());
    b.chat = b.observed / b.mean;
    std::sort(kept.begin(), kept.end());
    b.lower = quantile(kept, 0.025);
    b.median = quantile(kept, 0.5);
    b.upper = quantile(kept, 0.975);
}

std::string bootwarning(const Bootstrap& b) {
    const int ran = static_cast<int>(b.deviances.size());
    if (ran == 0 || b.failed == 0) return "";
    if (b.failed == ran)
        return textf("BOOTSTRAP: all %d refits failed (a likelihood that could not be evaluated, or MAXFN spent: a "
                     "larger MAXFN may let them finish)",
                     ran);
    return textf("BOOTSTRAP: %d of %d refits failed (a likelihood that could not be evaluated, or MAXFN spent) and are "
                 "left out, which may bias the figures; a larger MAXFN may let them finish",
                 b.failed, ran);
}

void bootready(const FitOptions& opt, const Structure& model, const Study& study, const std::string& name) {
    if (opt.bootstrap <= 0) return;
    if (!study.lost.empty())
        runerror("BOOTSTRAP: the study holds animals lost on capture (not released after their last capture); "
                 "the model does not describe their removal, so no study can be simulated from model " + name);
    const char* why = model.piopt == PiOption::pi2 ? "PI2: its animals of known sex carry no sex proportion"
                      : model.dltaopt == DeltaOption::none
                          ? "DELTAnone: its listed histories are normalised among themselves"
                          : nullptr;
    if (!why && model.layout.traps == 2) why = "trap: its capture depends on the capture before";
    if (why)
        runerror("BOOTSTRAP: model " + name + " uses " + why +
                          ", so it defines no process that makes data and "
                          "no study can be simulated from it");
}

double deviance(const Study& study, const std::vector<std::vector<double>>& p, int nsig, bool bycovariates) {
    const double t = std::pow(10.0, -nsig);
    auto bits = [&](int i, int k) {
        std::array<std::uint64_t, maxcov> b{};
        for (int q = 0; q < maxcov; ++q) b[q] = std::bit_cast<std::uint64_t>(study.icov[i][k][q]);
        return b;
    };
    double g = 0.0;
    for (int i = 1; i <= study.ncoht; ++i) {
        std::map<std::array<std::uint64_t, maxcov>, double> animals;
        if (bycovariates)
            for (int k = 1; k < study.nclass[i]; ++k) animals[bits(i, k)] += study.obs[i][k];
        for (int k = 1; k <= study.nclass[i]; ++k) {
            const double o = study.obs[i][k];
            if (!(o > 0)) continue;
            const double e = (bycovariates ? animals[bits(i, k)] : study.n[i]) * p[i][k];
            if (e > t) g = g + 2.0 * o * std::log(o / e);
        }
    }
    return g;
}

bool covariatemodel(const Structure& model) {
    if (model.layout.groups > 1) return true;
    if (model.idmat == Design::identity) return false;
    for (int r = 1; r <= model.nrows && r < static_cast<int>(model.desmat.size()); ++r)
        for (int c = 1; c <= model.ncols && c < static_cast<int>(model.desmat[r].size()); ++c)
            if (covariate(model.desmat[r][c])) return true;
    return false;
}

std::mt19937_64 replicatestream(unsigned long long seed, int k) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed & 0xffffffffu), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(k)};
    return std::mt19937_64(seq);
}

Likelihood atestimates(const Likelihood& lik, const FitOptions& opt, const std::vector<double>& working) {
    NullSink quiet;
    Likelihood at = lik;
    at.debug = 0;
    at.dumped.clear();
    at.itrans = opt.itrans;
    at.nsig = opt.nsig;
    at.nfcalls = 0;
    est(at, quiet, working);
    return at;
}

Draws bootdraws(const Likelihood& at) {
    const Study& study = *at.study;
    Draws draws;
    draws.nyrs = study.nyrs;
    draws.delta2 = at.model->dltaopt == DeltaOption::delta2;
    draws.animal = study.sexrecord == SexRecord::animal;
    for (int c = 1; c <= study.ncoht; ++c)
        for (int j = 1; j < study.nclass[c]; ++j) {
            const double o = study.obs[c][j];
            if (o != std::round(o)) draws.whole = false;
            const long count = std::lround(o);
            if (count > 0) draws.sources.push_back(Source{c, count, study.icov[c][j], cellrates(at, c, j)});
        }
    return draws;
}

void replicatestudy(const Draws& draws, unsigned long long seed, int k, Study& study) {
    std::mt19937_64 rng = replicatestream(seed, k);
    std::vector<ImportedCell> rows;
    for (const Source& source : draws.sources) {
        std::map<std::string, long> drawn;
        for (long a = 0; a < source.count; ++a) {
            std::string history = simulate(source.rates, draws.nyrs, source.cohort, draws.delta2, rng);
            if (draws.animal) {
                // What a per-animal record keeps: whether the animal was ever sexed, and as what.
                const std::size_t sexed = history.find_first_of("MF");
                const char sex = sexed == std::string::npos ? 'U' : history[sexed];
                for (char& code : history)
                    if (code != '0') code = sex;
            }
            ++drawn[history];
        }
        for (const auto& [history, count] : drawn)
            rows.push_back(ImportedCell{history, static_cast<double>(count), source.covs});
    }
    NullSink quiet;
    cellstudy(quiet, draws.nyrs, mergecells(std::move(rows)), study);
    if (draws.animal) study.sexrecord = SexRecord::animal;
}

void bootstrap(Sink& sink, const FitOptions& opt, const Likelihood& lik, FitResult& result) {
    Bootstrap& b = result.bootstrap;
    b = Bootstrap{};
    b.count = opt.bootstrap;
    b.seed = opt.seed;
    if (b.count <= 0) return;

    // The likelihood at the estimates, on the link of the fit: the real probabilities through ss,
    // the observed deviance when no goodness-of-fit step gave it, and the base of every refit.
    Likelihood base = atestimates(lik, opt, result.working);
    b.observed = result.gof.ran ? result.gof.chisq : deviance(*lik.study, base.p, opt.nsig, covariatemodel(*lik.model));
    const Draws draws = bootdraws(base);
    b.whole = draws.whole;
    if (!draws.whole)
        result.warn("BOOTSTRAP: the data hold counts that are not whole numbers; each cell is simulated with its "
                    "count rounded to the nearest whole number of animals");
    base.p.clear();

    for (int k = 0; k < b.count; ++k)
        if (opt.shard.mine(k)) b.indices.push_back(k + 1);
    b.part = opt.shard.part;
    b.parts = opt.shard.parts;
    std::vector<double> deviances(b.indices.size(), NAN);
    try {
        Tally tally(sink, result.modnam + " bootstrap", static_cast<long>(b.indices.size()));
        parallel(static_cast<int>(b.indices.size()), opt.threads, [&](int i) {
            deviances[i] = replicate(draws, base, opt, result.working, b.seed, b.indices[i]);
            tally.done();
        });
    } catch (const InternalError& e) {
        internalerror("bootstrap", e.what());
    } catch (const FatalError& e) {
        runerror(std::string("BOOTSTRAP: a simulated study could not be made: ") + e.what());
    }
    b.deviances = std::move(deviances);
    bootsummary(b);
    result.reached = Step::bootstrapped;
    const std::string warning = bootwarning(b);
    if (!warning.empty()) result.warn(warning);
}
