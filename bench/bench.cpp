// make bench: how fast the likelihood and whole runs are on large simulated studies.
//  (a) 20 occasions, over 2,000 distinct histories, the fully sex-and-time-dependent identity
//      model (136 parameters);
//  (b) 15 occasions, one cell per animal (6,000 cells), a logit design of 21 betas with a
//      covariate on survival.
//  (c) the parametric bootstrap of a dipper model (examples/dipper.csv, PHI(sex) P(sex) PI(.)
//      DLTA(=1)): 1,000 simulated studies refitted on every processor.
// Then the off-path costs beside their old forms (offpath.h), whole fits by path (speed.h) and
// replicated work: a power analysis's study, a bootstrap in parts and their merge (replicas.h).
// Then the import of a data file of 10^6 rows (importing.h). Last, start-up: whole processes of the program beside a hello-world (startup.h).
// For (a) and (b): one evaluation of est, the same with the study read as sex recorded per animal
// (the per-animal likelihood, measured beside the per-capture one), and of the literal evaluation the tests keep as the reference
// (every factor through ss), in nanoseconds per cell-occasion (cells times occasions) and
// evaluations per second; the variance step alone; and the whole run of the script (fit,
// variance, goodness of fit). Every figure is the median of five runs; the summary that closes
// the output gives the medians of processor time (less disturbed than wall-clock time by other
// work on the machine) and the speed-up of est over the literal evaluation; for the bootstrap,
// which runs side by side, also the wall-clock time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "study.h"
#include "support/literal.h"
#include "inference/inference.h"
#include "importing.h"
#include "offpath.h"
#include "prepared.h"
#include "replicas.h"
#include "speed.h"
#include "startup.h"
#include "support/support.h"
#include "variance/variance.h"

namespace {

constexpr int repetitions = 5;

double logit(double v) { return std::log(v / (1.0 - v)); }

// The plans of the two studies: probabilities that change with sex and occasion.
StudyPlan plan(bool covariate) {
    int T = covariate ? 15 : 20;
    StudyPlan plan = defaultplan(T);
    plan.seed = covariate ? 15 : 20;
    plan.releases = covariate ? 400 : 300;
    for (int t = 0; t < T; ++t) {
        double wave = 0.05 * static_cast<double>(t % 4) - 0.075;
        if (t < T - 1) {
            plan.phi[0][t] = 0.78 + wave;
            plan.phi[1][t] = 0.82 - wave;
            plan.p[0][t] = 0.45 + wave;
            plan.p[1][t] = 0.55 - wave;
        }
        plan.pi[t] = 0.5 + wave / 2;
        plan.delta[0][t] = 0.65 + wave;
        plan.delta[1][t] = 0.55 - wave;
    }
    plan.covariate = covariate;
    plan.slope = 0.5;
    return plan;
}

// A study read by the program's own readers and its model set up as PROC ESTIMATE sets it up
// (the statement stage of the fit), with a working vector near the truth.
struct Study : Prepared {
    std::string script;
    std::vector<double> ppar;
    long cells = 0;

    explicit Study(bool covariate) : Study(covariate, plan(covariate)) {}
    Study(bool covariate, const StudyPlan& truth) : Study(covariate, truth, studyscript(truth)) {}
    Study(bool covariate, const StudyPlan& truth, const std::string& text) : Prepared(text), script(text) {
        cells = Prepared::cells();
        int T = truth.occasions;
        ppar.assign(static_cast<std::size_t>(work.mpar) + 1, 0.0);
        if (!covariate) {
            int i = 1;
            for (int s = 0; s < 2; ++s)
                for (double v : truth.phi[s]) ppar[i++] = logit(v);
            for (int s = 0; s < 2; ++s)
                for (double v : truth.p[s]) ppar[i++] = logit(v);
            for (double v : truth.pi) ppar[i++] = logit(v);
            for (int s = 0; s < 2; ++s)
                for (double v : truth.delta[s]) ppar[i++] = logit(v);
        } else {  // intercept, female, intervals 2..T-1, slope, capture, proportion, sexing
            ppar[1] = logit(truth.phi[0][0]);
            ppar[2] = 0.2;
            for (int k = 3; k <= T; ++k) ppar[k] = 0.05 * (k % 3) - 0.05;
            ppar[T + 1] = truth.slope;
            ppar[T + 2] = logit(0.45), ppar[T + 3] = logit(0.55);
            ppar[T + 4] = 0.0;
            ppar[T + 5] = logit(0.65), ppar[T + 6] = logit(0.55);
        }
    }

    long celloccasions() const { return cells * st.study.nyrs; }
};

Study& study(bool covariate) {
    static Study a(false), b(true);
    return covariate ? b : a;
}

void counters(benchmark::State& state, const Study& s) {
    state.counters["cells"] = static_cast<double>(s.cells);
    state.counters["cell-occasions/s"] = benchmark::Counter(static_cast<double>(s.celloccasions()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
    state.counters["evaluations/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void likelihood(benchmark::State& state, bool covariate) {
    Study& s = study(covariate);
    for (auto _ : state) benchmark::DoNotOptimize(est(s.st.lik, s.st.rep, s.ppar));
    counters(state, s);
}

// est on the same cells read with the sex recorded per animal.
void peranimal(benchmark::State& state, bool covariate) {
    Study& s = study(covariate);
    ::Study animal = s.st.study;
    animal.sexrecord = SexRecord::animal;
    const Histories hist = encode(animal);
    Likelihood lik = s.st.lik;
    bind(lik, animal, hist, s.st.model);
    for (auto _ : state) benchmark::DoNotOptimize(est(lik, s.st.rep, s.ppar));
    counters(state, s);
}

void literal(benchmark::State& state, bool covariate) {
    Study& s = study(covariate);
    double fast = est(s.st.lik, s.st.rep, s.ppar);
    Likelihood copy = s.st.lik;
    for (auto _ : state) benchmark::DoNotOptimize(literal_est(copy, s.st.rep, s.ppar));
    if (literal_est(copy, s.st.rep, s.ppar) != fast) state.SkipWithError("est and the literal evaluation differ");
    counters(state, s);
}

// The variance step of the fit at the working vector (the cost does not depend on the point).
void variance(benchmark::State& state, bool covariate) {
    Study& s = study(covariate);
    for (auto _ : state) {
        state.PauseTiming();
        Likelihood lik = s.st.lik;
        std::vector<double> h = s.work.h, ppar = s.ppar;
        FitResult result;
        state.ResumeTiming();
        varcov(s.st.rep, s.st.opt, s.st.sizes.npar, lik, h, ppar, result);
    }
}

// The whole run of the study's script, as the command line runs it.
void wholerun(benchmark::State& state, bool covariate) {
    const std::string& script = study(covariate).script;
    for (auto _ : state) {
        textrun run = runtext(script);
        if (run.status != 0) state.SkipWithError("the run failed");
    }
}

// The dipper study read by the program's own readers and its model fitted as PROC ESTIMATE fits
// it; the bootstrap is then asked for, as BOOTSTRAP=1000 SEED=1 would ask for it.
struct Dipper : Prepared {
    static constexpr int replicates = 1000;

    Dipper()
        : Prepared("PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) +
                   "/examples/dipper.csv;\nPROC ESTIMATE NAME=SEX;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n") {
        result = runfit(st);
        st.opt.bootstrap = replicates;
        st.opt.seed = 1;
    }
};

Dipper& dipper() {
    static Dipper d;
    return d;
}

void bootstrapdipper(benchmark::State& state) {
    Dipper& d = dipper();
    for (auto _ : state) {
        FitResult r = d.result;
        NullSink quiet;
        bootstrap(quiet, d.st.opt, d.st.lik, r);
        if (r.bootstrap.failed == r.bootstrap.count) state.SkipWithError("every refit failed");
    }
    state.counters["replicates/s"] =
        benchmark::Counter(Dipper::replicates, benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps the medians for the summary while the console reporter prints every line.
class Medians : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, as the library's own console reporter does.
    Medians() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, double> seconds;  // median processor time of one iteration, by benchmark name
    std::map<std::string, double> wall;     // median wall-clock time of one iteration, by benchmark name

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            // A benchmark of one run has no aggregates: its run is its median.
            if (!run.error_occurred && ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                                        (run.run_type == Run::RT_Iteration && run.repetitions <= 1))) {
                const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
                seconds[run.run_name.function_name] = run.GetAdjustedCPUTime() / unit;
                wall[run.run_name.function_name] = run.GetAdjustedRealTime() / unit;
            }
    }
};

void summary(const Medians& m) {
    auto has = [&](const std::string& name) { return m.seconds.count(name) > 0; };
    std::printf("\nSummary (medians of %d runs)\n", repetitions);
    for (bool covariate : {false, true}) {
        const Study& s = study(covariate);
        const char* key = covariate ? "covariate15" : "identity20";
        std::printf("(%c) %d occasions, %ld cells, %d parameters (%s)\n", covariate ? 'b' : 'a', s.st.study.nyrs, s.cells,
                    s.st.lik.nest, covariate ? "logit design, covariate on survival" : "sex-and-time identity model");
        double fast = 0.0;
        for (const char* what : {"likelihood", "peranimal", "literal"}) {
            std::string name = std::string(what) + "/" + key;
            if (!has(name)) continue;
            double t = m.seconds.at(name);
            std::printf("    %-10s %8.3f ns per cell-occasion, %10.1f evaluations/s", what,
                        t * 1e9 / static_cast<double>(s.celloccasions()), 1.0 / t);
            if (std::string(what) == "likelihood")
                fast = t;
            else if (std::string(what) == "peranimal" && fast > 0.0)
                std::printf("   (%.2f times the per-capture evaluation)", t / fast);
            else if (fast > 0.0)
                std::printf("   (est is %.1f times faster)", t / fast);
            std::printf("\n");
        }
        for (const char* what : {"variance", "wholerun"}) {
            std::string name = std::string(what) + "/" + key;
            if (has(name))
                std::printf("    %-10s %8.3f s%s\n", what, m.seconds.at(name),
                            std::string(what) == "wholerun" ? " (fit, variance, goodness of fit)" : " (variance step)");
        }
    }
    if (has("bootstrap/dipper")) {
        const Dipper& d = dipper();
        std::printf("(c) dipper, PHI(sex) P(sex) PI(.) DLTA(=1), %d parameters: parametric bootstrap of %d replicates\n",
                    d.st.lik.nest, Dipper::replicates);
        std::printf("    bootstrap  %8.3f s wall-clock on %d threads, %.3f s of processor time\n",
                    m.wall.at("bootstrap/dipper"), d.st.rep.threads, m.seconds.at("bootstrap/dipper"));
    }
    offpathsummary(m.seconds);
    speedsummary(m.seconds, m.wall);
    replicassummary(m.seconds, m.wall);
    importingsummary(m.seconds);
    startupsummary();
}

}  // namespace

int main(int argc, char** argv) {
    for (bool covariate : {false, true}) {
        std::string key = covariate ? "covariate15" : "identity20";
        benchmark::RegisterBenchmark(("likelihood/" + key).c_str(), likelihood, covariate)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("peranimal/" + key).c_str(), peranimal, covariate)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("literal/" + key).c_str(), literal, covariate)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("variance/" + key).c_str(), variance, covariate)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(covariate ? 1 : 4)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("wholerun/" + key).c_str(), wholerun, covariate)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->UseRealTime()
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("bootstrap/dipper", bootstrapdipper)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->ReportAggregatesOnly(true);
    registeroffpath(repetitions);
    registerspeed();
    registerreplicas(repetitions);
    registerimporting(repetitions);
    registerstartup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Medians reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}
