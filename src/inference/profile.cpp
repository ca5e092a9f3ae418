// profilelimits: 95% limits of the sex proportion and the sexing probabilities of a fit to animals
// whose sex was recorded once per animal, some never sexed, from the profile likelihood. Such a record says little of
// pi and delta (they are told apart only through the few animals caught often), the estimates are
// skewed and their standard errors vary with them from study to study, and estimate -+ 1.96 SE holds
// the truth in about 87% of studies where it claims 95%. The profile limits are the values of the
// parameter at which the log-likelihood, maximised over every other parameter, lies 1.92 below its
// maximum (half the 95% point of chi-square on one degree of freedom); they follow the likelihood's
// own shape and do not depend on the scale the parameter is measured on.
//
// Each limit is found on the logit (working) scale by the signed root r(x) = sign(x - xhat)
// sqrt(2 (P(x) - fhat)) of the profile P: nearly straight in x, so that a secant from the Wald point
// reaches z = 1.959964 in a few steps, kept within the bracket once one is found (Illinois rule).
// Each P(x) is a fit of the other parameters with the one held at x, started from the last such fit.
// A parameter whose profile cannot be traced (a constrained fit that fails, or finds a better maximum
// than the fit's own) keeps its Wald limits; a profile that stays below z up to the link's edge
// (|x| = 15) gives the boundary, 0 or 1.
#include <algorithm>
#include <cmath>
#include <string>

#include "../core/packed.h"
#include "../core/parallel.h"
#include "../estimate/minimiser.h"
#include "../model/gradient.h"
#include "../model/link.h"
#include "inference.h"

namespace {

constexpr double z95 = 1.959963984540054;  // the 97.5% point of the standard normal
constexpr double edge = 15.0;              // a logit beyond this is a boundary (as the set-aside rule has it)
constexpr double rtol = 1e-5;              // the root is found when r is this close to z
constexpr int steps = 40;                  // constrained fits per limit at most

// The profile of working parameter k of a fit: -ln L maximised over the others with parameter k held.
class Profile {
public:
    Profile(const Likelihood& fitted, const FitOptions& opt, const std::vector<double>& working, int k)
        : lik_(fitted), opt_(opt), k_(k), n_(fitted.nest), hat_(working) {
        lik_.nfcalls = 0;
        lik_.itrans = opt.itrans;
        lik_.nsig = opt.nsig;
        lik_.debug = 0;
        lik_.dumped.clear();
    }

    const std::vector<double>& hat() const { return hat_; }

    // P(x), from the other parameters of from, or not a number when their fit fails; where it ended
    // into solution.
    double at(double x, const std::vector<double>& from, std::vector<double>& solution) {
        std::vector<double> full = from;
        full[k_] = x;
        solution = full;
        if (n_ == 1) return est(lik_, quiet_, full);
        const int m = n_ - 1;
        auto expand = [&](const std::vector<double>& r) {
            for (int j = 1, i = 1; j <= n_; ++j)
                if (j != k_) full[j] = r[i++];
        };
        Objective obj;
        obj.value = [&](const std::vector<double>& r) {
            expand(r);
            return est(lik_, quiet_, full);
        };
        obj.exact = [&](const std::vector<double>& r, std::vector<double>& g, bool evaluated) {
            expand(r);
            std::vector<double> whole;
            gradient(lik_, quiet_, full, whole, evaluated);
            g.assign(static_cast<std::size_t>(m) + 1, 0.0);
            for (int j = 1, i = 1; j <= n_; ++j)
                if (j != k_) g[i++] = whole[j];
        };
        std::vector<double> r(static_cast<std::size_t>(m) + 1, 0.0), g(static_cast<std::size_t>(m) + 1, 0.0);
        for (int j = 1, i = 1; j <= n_; ++j)
            if (j != k_) r[i++] = from[j];
        std::vector<double> h(packedsize(m), 0.0), w(std::max<std::size_t>(3 * (static_cast<std::size_t>(m) + 1), 4), 0.0);
        double f = NAN;
        int ier = 0;
        try {
            ier = optmiz(obj, m, opt_.nsig, opt_.maxfn, 0, r, h, g, &f, w);
        } catch (const FatalError&) {
            return NAN;
        }
        if (ier == 131 || ier == 129 || !std::isfinite(f)) return NAN;
        expand(r);
        solution = full;
        return f;
    }

private:
    Likelihood lik_;
    FitOptions opt_;
    NullSink quiet_;
    int k_, n_;
    std::vector<double> hat_;
};

// The limit of working parameter k on side s (-1 lower, +1 upper), on the working scale; edge * s
// for a boundary; not a number when the profile cannot be traced (higher set when a held fit found a
// higher likelihood than the fit's own).
double limit(Profile& profile, double xhat, double fhat, double sewald, int s, bool& higher) {
    // The other parameters at the inside point: the start of the next fit. A fit started there may
    // still stop on a flat stretch far from the profile (a sexing probability run to 1 at a trial
    // point beyond the limit leaves the next start there): a value no higher than at the inside
    // point, further out, is checked by a fit from the estimates.
    std::vector<double> inside = profile.hat(), solution, other;
    // 0: the fit held at x went well; 1: it failed; 2: it found a higher likelihood than the fit's
    // own, which then was not at its maximum.
    int how = 0;
    double rinside = 0.0;  // r at the inside point
    auto root = [&](double x) {
        double f = profile.at(x, inside, solution);
        const double r = std::isfinite(f) ? s * std::sqrt(std::max(0.0, 2.0 * (f - fhat))) : NAN;
        if (!(s * r > s * rinside) && inside != profile.hat()) {
            const double g = profile.at(x, profile.hat(), other);
            if (std::isfinite(g) && !(g >= f)) f = g, solution = other;
        }
        how = !std::isfinite(f) ? 1 : f < fhat - 1e-6 * std::max(1.0, std::fabs(fhat)) ? 2 : 0;
        return s * std::sqrt(std::max(0.0, 2.0 * (f - fhat)));
    };
    const double target = s * z95;
    // Below the target on the inside (a, ra), beyond it on the outside (b, rb) once found; no trial
    // beyond the nearest point whose fit failed (cap).
    double a = xhat, ra = 0.0;
    double b = NAN, rb = NAN;
    double cap = s * edge;
    double x = xhat + s * z95 * (std::isfinite(sewald) && sewald > 0.0 ? sewald : 1.0);
    int side = 0;  // the Illinois rule: which end kept its place last
    for (int step = 0; step < steps; ++step) {
        if (s * x > s * cap) x = cap == s * edge ? cap : (a + cap) / 2.0;
        const double r = root(x);
        if (how == 2) {
            higher = true;
            return NAN;
        }
        if (how == 1) {
            // Far out the other parameters may run to a bound of their own and their fit fail: the
            // root lies nearer the estimate.
            if (x == a) return NAN;
            cap = x;
            x = (a + x) / 2.0;
            continue;
        }
        if (std::fabs(r - target) <= rtol) return x;
        if (s * (r - target) < 0.0) {
            if (s * x >= edge) return s * edge;  // the profile never reaches z: the limit is the boundary
            a = x, ra = r;
            inside = solution, rinside = r;
            if (side == -1) rb = target + (rb - target) / 2.0;
            side = -1;
        } else {
            b = x, rb = r;
            if (side == 1) ra = target + (ra - target) / 2.0;
            side = 1;
        }
        if (std::isnan(b)) {
            // No bracket yet: the secant from the estimate, at least a little further out and at
            // most three times as far from it.
            const double slope = r / (x - xhat);
            double next = slope * s > 0.0 ? xhat + target / slope : x + (x - xhat);
            next = s * std::clamp(s * (next - xhat), s * (x - xhat) * 1.1, s * (x - xhat) * 3.0) + xhat;
            x = next;
        } else {
            x = a + (target - ra) * (b - a) / (rb - ra);
            if (!(std::min(a, b) < x && x < std::max(a, b))) x = (a + b) / 2.0;
        }
    }
    return NAN;
}

// Whether working parameter i of an identity design is a sex proportion or a sexing probability,
// and only that.
bool sexparameter(const Estimate& e) {
    if (e.cells.empty()) return false;
    for (const PimCell& c : e.cells)
        if (c.kind != PimKind::pi && c.kind != PimKind::dlta) return false;
    return true;
}

// Whether animals never sexed hold a cell: only then does pi rest on the mixture of the sexes (with
// every animal sexed it is a plain binomial proportion, and its Wald limits serve).
bool neversexed(const Study& study) {
    const int cohorts = std::min({study.ncoht + 1, static_cast<int>(study.caphis.size()), static_cast<int>(study.nclass.size()),
                                  static_cast<int>(study.obs.size())});
    for (int c = 1; c < cohorts; ++c) {
        const int cells = std::min({study.nclass[c], static_cast<int>(study.caphis[c].size()),
                                    static_cast<int>(study.obs[c].size())});
        for (int j = 1; j < cells; ++j)
            if (study.obs[c][j] > 0 && study.caphis[c][j].find_first_of("MFmf") == std::string::npos) return true;
    }
    return false;
}

}  // namespace

void profilelimits(const FitOptions& opt, const Study& study, const Likelihood& lik, FitResult& result) {
    const Structure& model = *lik.model;
    if (opt.defaults != Defaults::current || !study.newkind || study.sexrecord != SexRecord::animal ||
        model.dltaopt == DeltaOption::none || model.idmat != Design::identity || opt.itrans != Link::logit ||
        !neversexed(study))
        return;
    const int n = lik.nest;
    if (static_cast<int>(result.working.size()) <= n || !std::isfinite(result.fval)) return;
    // Every limit of every parameter is a task of its own, run side by side.
    std::vector<int> chosen;
    for (const Estimate& e : result.estimates) {
        const int k = e.index;
        if (k >= 1 && k <= n && e.flag.empty() && sexparameter(e) && e.se > 0.0 && std::isfinite(e.se))
            chosen.push_back(static_cast<int>(&e - result.estimates.data()));
    }
    const int tasks = 2 * static_cast<int>(chosen.size());
    std::vector<double> ends(static_cast<std::size_t>(tasks), NAN);
    std::vector<char> above(static_cast<std::size_t>(tasks), 0);
    parallel(tasks, std::max(opt.threads, 1), [&](int t) {
        const Estimate& e = result.estimates[chosen[t / 2]];
        const int k = e.index;
        // The Wald standard error on the working scale: the real's, divided by the link's slope.
        const double slope = e.estimate * (1.0 - e.estimate);
        const double sewald = slope > 0.0 ? e.se / slope : NAN;
        Profile profile(lik, opt, result.working, k);
        bool higher = false;
        ends[t] = limit(profile, result.working[k], result.fval, sewald, t % 2 == 0 ? -1 : 1, higher);
        above[t] = higher;
    });
    std::string higher;  // the parameters whose profile rose above the fit's maximum
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        Estimate& e = result.estimates[chosen[i]];
        const double lo = ends[2 * i], hi = ends[2 * i + 1];
        if (above[2 * i] || above[2 * i + 1]) higher += (higher.empty() ? "" : ", ") + std::to_string(e.index);
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        e.lower = lo <= -edge ? 0.0 : logistic(lo);
        e.upper = hi >= edge ? 1.0 : logistic(hi);
        e.profile = true;
    }
    if (!higher.empty())
        result.warn("model " + result.modnam + ": with parameter" +
                    (higher.find(',') == std::string::npos ? " " : "s ") + higher +
                    " held near its estimate the other parameters reach a higher likelihood than the fit's: the fit "
                    "stopped at a local maximum, and such parameters keep estimate -+ 1.96 SE; fit the model again "
                    "with random starts (STARTS=) or from other initial values (INIT)");
}
