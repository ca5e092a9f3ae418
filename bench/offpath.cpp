// The off-path costs, reference and new side by side (see offpath.h). The studies come from the
// study generator and are read by the program's own readers; each is built the first time one of
// its benchmarks runs. Before timing, each pair is checked to agree to the last bit.
#include "offpath.h"
#include "prepared.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "estimate/estimate.h"
#include "study.h"
#include "support/reference.h"
#include "support/support.h"

namespace {

double logit(double v) { return std::log(v / (1.0 - v)); }

bool samebits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// A generated study read through PROC MODEL, and the model of its first PROC ESTIMATE read as the
// statement stage of a fit reads it.
struct Generated : Prepared {
    std::vector<double> ppar;
    long cells = 0;

    explicit Generated(const std::string& script) : Prepared(script), cells(Prepared::cells()) {
        ppar.assign(static_cast<std::size_t>(work.mpar) + 1, 0.0);
    }
};

// (1) 20 occasions, 50,000 animals released on each: 1,000,000 animals, each a cell of its own,
// survival with a covariate (the generator's design model). The generator writes the covariate to
// three decimals, so animals with the same history would share it: each animal's gets seven more
// digits, its number, so that no two share one (the value moves by less than 0.001).
constexpr int covariate_occasions = 20, covariate_releases = 50000;

std::unique_ptr<Generated> covariate_study, design_study;

// The script with the number of each history line (seven digits) after its covariate: the lines
// between PROC MODEL and PROC ESTIMATE, each "history 1 z;".
std::string distinctcovariates(const std::string& script) {
    const std::size_t from = script.find('\n', script.find("PROC MODEL")) + 1, to = script.find("PROC ESTIMATE");
    std::string out = script.substr(0, from);
    out.reserve(script.size() + script.size() / 4);
    long animal = 0;
    char digits[24];
    for (std::size_t at = from; at < to;) {
        const std::size_t semicolon = script.find(";\n", at);
        std::snprintf(digits, sizeof digits, "%07ld", ++animal);
        out.append(script, at, semicolon - at).append(digits).append(";\n");
        at = semicolon + 2;
    }
    return out + script.substr(to);
}

Generated& covariatestudy() {
    std::unique_ptr<Generated>& g = covariate_study;
    if (g) return *g;
    StudyPlan plan = defaultplan(covariate_occasions);
    plan.seed = 7;
    plan.releases = covariate_releases;
    plan.covariate = true;
    plan.slope = 0.5;
    g = std::make_unique<Generated>(distinctcovariates(studyscript(plan)));
    const int T = covariate_occasions;
    std::vector<double>& p = g->ppar;
    p[1] = logit(0.8), p[2] = 0.2;  // intercept, female; intervals 2..T-1; slope; capture; proportion; sexing
    for (int k = 3; k <= T; ++k) p[k] = 0.05 * (k % 3) - 0.05;
    p[T + 1] = plan.slope;
    p[T + 2] = logit(0.45), p[T + 3] = logit(0.55);
    p[T + 4] = 0.0;
    p[T + 5] = logit(0.65), p[T + 6] = logit(0.55);
    return *g;
}

// (2) 40 occasions, 300 animals released on each, the fully sex-and-time-dependent model as a
// design of 7 * 40 - 4 = 276 betas: each kind of parameter (survival, capture and sexing by sex,
// the sex proportion) has an intercept column, its first entry's, and every later entry of the
// kind adds a column of its own (two nonzeros a row).
constexpr int design_occasions = 40;

Generated& designstudy() {
    std::unique_ptr<Generated>& g = design_study;
    if (g) return *g;
    const int T = design_occasions;
    StudyPlan plan = defaultplan(T);
    plan.seed = 40;
    plan.releases = 300;
    for (int t = 0; t < T; ++t) {
        double wave = 0.05 * static_cast<double>(t % 4) - 0.075;
        if (t < T - 1) {
            plan.phi[0][t] = 0.78 + wave, plan.phi[1][t] = 0.82 - wave;
            plan.p[0][t] = 0.45 + wave, plan.p[1][t] = 0.55 - wave;
        }
        plan.pi[t] = 0.5 + wave / 2;
        plan.delta[0][t] = 0.65 + wave, plan.delta[1][t] = 0.55 - wave;
    }
    g = std::make_unique<Generated>(studyscript(plan));
    Structure& model = g->st.model;
    const int reals = model.nrows;
    model.idmat = Design::matrix;
    model.desmat.assign(static_cast<std::size_t>(reals) + 1, std::vector<double>(static_cast<std::size_t>(reals) + 1, 0.0));
    // The kinds in the order of the generator's PIM block, each with its true values.
    std::vector<std::vector<double>> kinds = {plan.phi[0], plan.phi[1], plan.p[0], plan.p[1], plan.pi, plan.delta[0],
                                              plan.delta[1]};
    int r = 1;
    for (const std::vector<double>& values : kinds) {
        const int first = r;
        for (double v : values) {
            model.desmat[r][first] = 1.0;
            if (r == first) {
                g->ppar[r] = logit(v);
            } else {
                model.desmat[r][r] = 1.0;
                g->ppar[r] = logit(v) - logit(values[0]);
            }
            ++r;
        }
    }
    return *g;
}

// (3) 40 occasions, 3,100 animals released on each, the constant model PHI(.) P(.) PI(.) DLTA(.)
// at the values the animals were drawn with: the expected and observed counts of every cell as the
// goodness-of-fit step pools them.
constexpr int pool_occasions = 40, pool_releases = 3100;

struct Pooling {
    std::unique_ptr<Generated> g;
    std::vector<std::vector<double>> observ, expect;  // by cohort, cells 1..nclass
    long cells = 0;
};

Pooling pooling_study;

Pooling& poolingstudy() {
    Pooling& pool = pooling_study;
    if (pool.g) return pool;
    StudyPlan plan = defaultplan(pool_occasions);
    plan.seed = 35;
    plan.releases = pool_releases;
    std::string script = studyscript(plan);
    script = script.substr(0, script.find("PROC ESTIMATE")) +
             "PROC ESTIMATE NAME=CONSTANT;\nMODEL PHI(.) P(.) PI(.) DLTA(.);\nPROC STOP;\n";
    pool.g = std::make_unique<Generated>(script);
    Generated& g = *pool.g;
    g.ppar[1] = logit(0.8), g.ppar[2] = logit(0.5), g.ppar[3] = logit(0.5), g.ppar[4] = logit(0.6);
    est(g.st.lik, g.st.rep, g.ppar);
    const Study& study = g.st.study;
    pool.observ.resize(static_cast<std::size_t>(study.ncoht) + 1);
    pool.expect.resize(static_cast<std::size_t>(study.ncoht) + 1);
    for (int c = 1; c <= study.ncoht; ++c) {
        const int cells = study.nclass[c];
        pool.observ[c].assign(static_cast<std::size_t>(cells) + 1, 0.0);
        pool.expect[c].assign(static_cast<std::size_t>(cells) + 1, 0.0);
        for (int k = 1; k <= cells; ++k) {
            pool.expect[c][k] = study.n[c] * g.st.lik.p[c][k];
            pool.observ[c][k] = study.obs[c][k];
        }
        pool.cells += cells;
    }
    return pool;
}

using Evaluation = double (*)(Likelihood&, Sink&, const std::vector<double>&);

// One evaluation of est or of reference::est, each on a copy of the study's likelihood. The first
// run checks that both give the same value and cell probabilities.
void evaluation(benchmark::State& state, Generated& (*study)(), bool reference) {
    Generated& g = study();
    static std::map<const Generated*, bool> checked;
    if (!checked[&g]) {
        Likelihood a = g.st.lik, b = g.st.lik;
        bool same = samebits(est(a, g.st.rep, g.ppar), reference::est(b, g.st.rep, g.ppar));
        for (int c = 1; c <= g.st.study.ncoht && same; ++c)
            for (int j = 1; j <= g.st.study.nclass[c] && same; ++j) same = samebits(a.p[c][j], b.p[c][j]);
        if (!same) {
            state.SkipWithError("est and reference::est differ");
            return;
        }
        checked[&g] = true;
    }
    Likelihood lik = g.st.lik;
    Evaluation f = reference ? static_cast<Evaluation>(reference::est) : static_cast<Evaluation>(est);
    for (auto _ : state) benchmark::DoNotOptimize(f(lik, g.st.rep, g.ppar));
    state.counters["cells"] = static_cast<double>(g.cells);
}

using Pool = double (*)(std::vector<double>&, std::vector<double>&, int&, int);

// Every cohort's pooling, as gofstep runs it (on copies of the cells); the sum of the chi-squares.
double poolall(Pooling& pool, Pool f, std::vector<double>& observ, std::vector<double>& expect) {
    double total = 0.0;
    for (int c = 1; c < static_cast<int>(pool.expect.size()); ++c) {
        observ = pool.observ[c];
        expect = pool.expect[c];
        int ncell = static_cast<int>(expect.size()) - 1, ndf = ncell - 1;
        total += f(observ, expect, ndf, ncell);
    }
    return total;
}

void pooling(benchmark::State& state, bool reference) {
    Pooling& pool = poolingstudy();
    std::vector<double> observ, expect;
    Pool f = reference ? static_cast<Pool>(reference::cspool) : static_cast<Pool>(cspool);
    if (!samebits(poolall(pool, cspool, observ, expect), poolall(pool, reference::cspool, observ, expect))) {
        state.SkipWithError("cspool and reference::cspool differ");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(poolall(pool, f, observ, expect));
    state.counters["cells"] = static_cast<double>(pool.cells);
}

// The cells of a study, 0 when it was not built.
long cellsof(const std::unique_ptr<Generated>& g) { return g ? g->cells : 0; }

struct Pair {
    const char* key;
    const char* what;
    long cells;
};

}  // namespace

void registeroffpath(int repetitions) {
    for (bool reference : {true, false}) {
        const std::string form = reference ? "/reference" : "/new";
        benchmark::RegisterBenchmark(("offpath/covariate" + form).c_str(),
                                     [reference](benchmark::State& s) { evaluation(s, covariatestudy, reference); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("offpath/design" + form).c_str(),
                                     [reference](benchmark::State& s) { evaluation(s, designstudy, reference); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("offpath/pooling" + form).c_str(),
                                     [reference](benchmark::State& s) { pooling(s, reference); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
    }
}

void offpathsummary(const std::map<std::string, double>& seconds) {
    const Pair pairs[] = {
        {"covariate", "(1) est, survival with a covariate distinct for every animal, 20 occasions,",
         cellsof(covariate_study)},
        {"design", "(2) est, a design of 276 betas (two nonzeros a row) over 40 occasions,", cellsof(design_study)},
        {"pooling", "(3) cspool over every cohort of a constant model, 40 occasions,", pooling_study.cells},
    };
    bool header = false;
    for (const Pair& pair : pairs) {
        const std::string key = std::string("offpath/") + pair.key;
        auto ref = seconds.find(key + "/reference"), now = seconds.find(key + "/new");
        if (ref == seconds.end() || now == seconds.end()) continue;
        if (!header) std::printf("Off-path costs: reference and new form, median processor time\n");
        header = true;
        std::printf("%s %ld cells\n    reference %10.3f ms   new %10.3f ms   %.1f times faster\n", pair.what,
                    pair.cells, ref->second * 1e3, now->second * 1e3, ref->second / now->second);
    }
}
