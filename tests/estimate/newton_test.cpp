// Newton steps on the exact Hessian: from two starts they reach the minimum the quasi-Newton
// minimiser reaches, in a few evaluations, with a relative gradient below newton_gradient; on a
// model with confounded parameters (a ridge of minima) the same function value; a model whose
// survival depends on covariates, which has no exact Hessian, is left to the quasi-Newton
// minimiser without an evaluation spent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "estimate/minimiser.h"
#include "estimate/newton.h"
#include "model/likelihood.h"
#include "support/support.h"

namespace {

// Histories over six occasions drawn from a fixed stream: each animal survives an occasion with
// chance 0.7 and is caught with chance 0.5, sexed at a capture with chance 0.6 (some never).
void study(RunState& st) {
    std::mt19937 rng(11);
    std::vector<Line> lines;
    for (int n = 0; n < 300; ++n) {
        const int c = 1 + static_cast<int>(rng() % 5);
        const char sex = rng() % 2 ? 'M' : 'F';
        auto capture = [&] { return rng() % 10 < 6 ? sex : 'U'; };
        std::string h(6, '0');
        h[c - 1] = capture();
        for (int t = c + 1; t <= 6 && rng() % 10 < 7; ++t)
            if (rng() % 2) h[t - 1] = capture();
        lines.push_back({h, 1.0, {0.2 * (rng() % 7)}});
    }
    loadstudy(st, 6, lines);
}

// Survival, capture and sexing by sex, one sex proportion (reals 1..7; by sex and time with
// bytime: 1..30 and the last survival and capture of each sex confounded), identity design, logit.
void model(RunState& st, bool bytime) {
    Structure& m = st.model;
    const int T = 6;
    int next = 0;
    for (int g = 0; g < 2; ++g) {
        const int phi = ++next, p = ++next;
        m.jsrv[g].assign(T - 1, phi);
        m.jp[g].assign(T - 1, p);
        if (bytime) {
            for (int& v : m.jsrv[g]) v = ++next;
            for (int& v : m.jp[g]) v = ++next;
        }
    }
    const int pi = ++next;
    m.jpi.assign(T, pi);
    for (auto& row : m.jdlta) row.assign(T, ++next);
    m.piopt = PiOption::all;
    m.dltaopt = DeltaOption::each;
    m.nreal = m.nrows = m.ncols = st.lik.nest = next;
    m.idmat = Design::identity;
    m.desmat.assign(next + 1, std::vector<double>(next + 1, 0.0));
    for (int q = 1; q <= next; ++q) m.desmat[q][q] = 1.0;
    st.lik.itrans = Link::logit;
    st.lik.par.assign(next + 1, 0.0);
    st.lik.debug = 0;
    if (st.rep.out == stdout) st.rep.out = quiet();
}

struct Minimum {
    bool newton = false;
    std::vector<double> x;
    double f = 0.0;
    int evaluations = 0;
    std::vector<double> g;
};

Minimum minimise(const RunState& st, const std::vector<double>& start, bool newtonfirst) {
    Likelihood lik = st.lik;
    NullSink quiet;
    Team team(lik, quiet, 1);
    Objective obj = objectives(lik, quiet, team, true);
    const int n = lik.nest;
    Minimum m;
    m.x = start;
    std::vector<double> h((n + 1) * (n + 2) / 2, 0.0), w(3 * (n + 1) + 1, 0.0);
    m.g.assign(n + 1, 0.0);
    m.newton = newtonfirst && newton(obj, lik, n, 9, 1000, m.x, h, m.g, &m.f, w) == NewtonEnd::converged;
    if (!m.newton) optmiz(obj, n, 9, 1000, 0, m.x, h, m.g, &m.f, w);
    m.evaluations = static_cast<int>(w[2]);
    return m;
}

double relative(const Minimum& m) {
    double largest = 0.0;
    for (std::size_t i = 1; i < m.g.size(); ++i) largest = std::max(largest, std::fabs(m.g[i]) * std::max(1.0, std::fabs(m.x[i])));
    return largest / std::max(1.0, std::fabs(m.f));
}

}  // namespace

TEST(newton, ReachesTheQuasiNewtonMinimumInAFewEvaluations) {
    RunState st;
    study(st);
    model(st, false);
    const int n = st.lik.nest;
    for (double from : {0.0, -1.0}) {
        SCOPED_TRACE(from);
        std::vector<double> start(n + 1, from);
        start[n] = 0.5;  // sexing
        const Minimum a = minimise(st, start, true), b = minimise(st, start, false);
        ASSERT_TRUE(a.newton);
        EXPECT_LT(a.evaluations, 30);
        EXPECT_LT(a.evaluations, b.evaluations);
        EXPECT_LE(relative(a), newton_gradient);
        EXPECT_NEAR(a.f, b.f, 1e-9 * std::fabs(b.f));
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(a.x[i], b.x[i], 1e-4) << i;
        // The value returned is the function's at the point returned.
        Likelihood lik = st.lik;
        NullSink quiet;
        EXPECT_EQ(est(lik, quiet, a.x), a.f);
    }
}

TEST(newton, ConfoundedParametersReachTheSameValueOnTheirRidge) {
    RunState st;
    study(st);
    model(st, true);
    std::vector<double> start(st.lik.nest + 1, 0.3);
    const Minimum a = minimise(st, start, true), b = minimise(st, start, false);
    ASSERT_TRUE(a.newton);
    EXPECT_LE(relative(a), newton_stalled);
    EXPECT_LE(a.f, b.f + 1e-9 * std::fabs(b.f));
}

TEST(newton, AModelWithoutAnExactHessianIsLeftToTheQuasiNewtonMinimiser) {
    RunState st;
    study(st);
    model(st, false);
    // Survival of males by a covariate: a design matrix whose survival row names it.
    Structure& m = st.model;
    m.idmat = Design::matrix;
    m.desmat[1][2] = -101;
    std::vector<double> start(st.lik.nest + 1, 0.1);
    Likelihood lik = st.lik;
    NullSink quiet;
    Team team(lik, quiet, 1);
    Objective obj = objectives(lik, quiet, team, true);
    const int n = lik.nest;
    std::vector<double> x = start, h((n + 1) * (n + 2) / 2, 0.0), w(3 * (n + 1) + 1, 0.0), g(n + 1, 0.0);
    double f = 0.0;
    const int calls = lik.nfcalls;
    EXPECT_EQ(newton(obj, lik, n, 9, 1000, x, h, g, &f, w), NewtonEnd::uncovered);
    EXPECT_EQ(x, start);
    EXPECT_EQ(lik.nfcalls, calls);
}

// A budget too small for the steps: the fit's minimiser says so with the quasi-Newton minimiser's
// code for it (131), from the best point the steps reached, lower than the start.
TEST(newton, ABudgetSpentEndsWithTheBestPointAndCode131) {
    RunState st;
    study(st);
    model(st, false);
    const int n = st.lik.nest;
    std::vector<double> x(n + 1, -1.0), h((n + 1) * (n + 2) / 2, 0.0), w(3 * (n + 1) + 1, 0.0), g(n + 1, 0.0);
    Likelihood lik = st.lik;
    NullSink quiet;
    Team team(lik, quiet, 1);
    Objective obj = objectives(lik, quiet, team, true);
    const double f0 = est(lik, quiet, x);
    FitOptions opt;
    applydefaults(opt, Defaults::current);
    opt.maxfn = 3;
    double f = 0.0;
    EXPECT_EQ(minimise(obj, lik, opt, x, h, g, &f, w), 131);
    EXPECT_LT(f, f0);
    EXPECT_LE(w[2], 4);
    EXPECT_EQ(est(lik, quiet, x), f);
}
