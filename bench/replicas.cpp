// The benchmarks of replicated work (replicas.h).
#include "replicas.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "calibration.h"
#include "export/export.h"
#include "inference/inference.h"
#include "prepared.h"

namespace {

// Times one study, the dipper bootstrap whole and in parts, and the merge of the parts' documents,
// then prints their costs. The dipper model is fitted once and shared by the bootstrap and merge
// benchmarks; these work on copies of its result, so one run does not feed the next. The summary
// finds the times by benchmark name, so a name changed at registration must change there too.
constexpr int replicates = 1000;
// The benchmark names spell out the 4 as text and do not follow this constant.
constexpr int parts = 4;

// The dipper model fitted, with BOOTSTRAP=1000 SEED=1 asked for.
struct Fitted : Prepared {
    Fitted()
        : Prepared("PROC MODEL NYRS=7 DATA=" + std::string(BRANTOLEX_SOURCE_DIR) +
                   "/examples/dipper.csv;\nPROC ESTIMATE NAME=SEX;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n") {
        // The fit runs before the bootstrap options are set, so runfit does not see them; the
        // benchmarks call bootstrap themselves.
        result = runfit(st);
        st.opt.bootstrap = replicates;
        st.opt.seed = 1;
    }
};

Fitted& fitted() {
    // Built on the first call, which each caller makes ahead of its timed loop, so the fit is not
    // counted in the measurements.
    static Fitted f;
    return f;
}

void calibrationstudy(benchmark::State& state) {
    const CalibrationPlan plan;  // the default plan
    int k = 0;
    for (auto _ : state) {
        // k gives each iteration its own study: 0, 1, 2 for three iterations, and the same three
        // again in every repetition.
        const StudyOutcome o = runstudy(calibrationscript(plan, k++));
        if (o.status != 0 || o.fits.size() != 2) state.SkipWithError("the study's run failed");
    }
}

// The bootstrap of part K of 4, for K = 1..4 in turn.
void bootstrapparts(benchmark::State& state) {
    Fitted& f = fitted();
    for (auto _ : state)
        for (int k = 1; k <= parts; ++k) {
            // The shard goes on a copy, since f.st.opt is shared with the other benchmarks. One
            // iteration covers K = 1 to 4, so its time is the sum over the parts and compares
            // directly with the whole.
            FitOptions opt = f.st.opt;
            opt.shard = Shard{k, parts};
            FitResult r = f.result;
            NullSink quiet;
            bootstrap(quiet, opt, f.st.lik, r);
        }
}

void bootstrapwhole(benchmark::State& state) {
    Fitted& f = fitted();
    for (auto _ : state) {
        FitResult r = f.result;
        NullSink quiet;
        bootstrap(quiet, f.st.opt, f.st.lik, r);
    }
}

// The 4 parts' documents, written once; then each iteration merges them.
void mergeparts(benchmark::State& state) {
    Fitted& f = fitted();
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brantolex-bench-merge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> names;
    for (int k = 1; k <= parts; ++k) {
        FitOptions opt = f.st.opt;
        opt.shard = Shard{k, parts};
        auto r = std::make_shared<FitResult>(f.result);
        NullSink quiet;
        bootstrap(quiet, opt, f.st.lik, *r);
        Runlog log;
        log.fits.push_back(r);
        names.push_back((dir / ("part-" + std::to_string(k) + ".json")).string());
        writejson(log, RunInfo{"bench", "dipper", "part.out", opt.shard, {}}, names.back());
    }
    for (auto _ : state) merge(names, (dir / "merged.json").string(), "");
    // Must be read before the folder goes. A merged file of 500,000 bytes would give 500 bytes per
    // replicate.
    state.counters["bytes/replicate"] = static_cast<double>(std::filesystem::file_size(dir / "merged.json")) / replicates;
    std::filesystem::remove_all(dir);
}

}  // namespace

void registerreplicas(int repetitions) {
    benchmark::RegisterBenchmark("replicas/calibration-study", calibrationstudy)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    using Fn = void (*)(benchmark::State&);
    // Both forms get the same settings so that their ratio is fair; process time counts the work
    // of every thread, not just the main one.
    for (auto [name, fn] : {std::pair<const char*, Fn>{"replicas/bootstrap-whole", bootstrapwhole},
                            std::pair<const char*, Fn>{"replicas/bootstrap-4-parts", bootstrapparts}})
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("replicas/merge-4-parts", mergeparts)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}

void replicassummary(const std::map<std::string, double>& seconds, const std::map<std::string, double>&) {
    // A benchmark that was filtered out has no entry, and its line is left out.
    auto has = [&](const char* name) { return seconds.count(name) > 0; };
    std::printf("Replicated work (docs/scaling.md)\n");
    if (has("replicas/calibration-study"))
        std::printf("    calibration study %8.3f s of processor time (default plan: BOOTSTRAP=100, STARTS=5)\n",
                    seconds.at("replicas/calibration-study"));
    if (has("replicas/bootstrap-whole") && has("replicas/bootstrap-4-parts")) {
        const double whole = seconds.at("replicas/bootstrap-whole"), split = seconds.at("replicas/bootstrap-4-parts");
        std::printf("    dipper bootstrap of %d: whole %.3f s, as %d parts %.3f s of processor time (%.3f times the whole)\n",
                    replicates, whole, parts, split, split / whole);
    }
    // The time is in seconds per merge: 0.05 s prints as 50 ms, and as 50 us for each of 1,000
    // replicates.
    if (has("replicas/merge-4-parts"))
        std::printf("    merge of the %d parts: %.3f ms, %.2f us per replicate\n", parts,
                    seconds.at("replicas/merge-4-parts") * 1e3, seconds.at("replicas/merge-4-parts") * 1e6 / replicates);
}
