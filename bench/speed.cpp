// The fits of speed.h. Each pair runs in one process, one after the other, so that both halves
// see the same machine.
#include "speed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "prepared.h"
#include "study.h"
#include "support/support.h"

namespace {

// text with option added to its PROC ESTIMATE.
std::string withoption(std::string text, const std::string& option) {
    const std::size_t at = text.find(';', text.find("PROC ESTIMATE"));
    text.insert(at, " " + option);
    return text;
}

// The script of a plan, with GRADIENT=EXACT on its PROC ESTIMATE when exact; written: the
// identity design spelt out as a matrix.
std::string script(const StudyPlan& plan, bool exact, bool written) {
    std::string text = studyscript(plan);
    if (exact) text = withoption(text, "GRADIENT=EXACT");
    if (written) {
        const std::size_t at = text.find("DESIGN IDENT ROWS=");
        const std::size_t end = text.find(";\n", at) + 2;
        const int n = std::stoi(text.substr(text.find("COLS=", at) + 5));
        std::string matrix = "DESIGN ROWS=" + std::to_string(n) + " COLS=" + std::to_string(n) + ";\n";
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) matrix += j == i ? (j == 1 ? "1" : " 1") : (j == 1 ? "0" : " 0");
            matrix += ";\n";
        }
        text.replace(at, end - at, matrix + "END DESIGN;\n");
    }
    return text;
}

StudyPlan sextime() {
    StudyPlan plan = defaultplan(20);
    plan.releases = 500;  // 10,000 animals
    plan.seed = 17;
    return plan;
}

StudyPlan covariates(int releases = 10000) {
    StudyPlan plan = defaultplan(10);
    plan.releases = releases;  // 100,000 animals by default
    plan.seed = 17;
    plan.covariate = true;
    plan.slope = 0.5;
    return plan;
}

// The covariate study of (2) as a data file beside a MODEL statement: ch, z (the animal's
// covariate) and zt1..ztT, a time-varying covariate (z moved by the occasion); the models of
// (4) read it.
std::string familydata(const StudyPlan& plan) {
    const std::string text = studyscript(plan);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("brantolex-bench-family-" + std::to_string(getpid()) + ".csv");
    std::ofstream out(path);
    out << "ch,z";
    for (int t = 1; t <= plan.occasions; ++t) out << ",zt" << t;
    out << "\n";
    std::istringstream in(text.substr(text.find('\n', text.find("PROC MODEL")) + 1));
    std::string history, one, z;
    while (in >> history && history != "PROC") {
        in >> one >> z;
        z.pop_back();  // the ";"
        out << history << "," << z;
        const double v = std::stod(z);
        for (int t = 1; t <= plan.occasions; ++t) out << "," << v + 0.25 * (t % 3 - 1);
        out << "\n";
        std::getline(in, one);
    }
    if (!out) return "";
    return path.string();
}

std::string familyscript(const std::string& data, int T, const std::string& model) {
    return "PROC TITLE 'family';\nPROC MODEL NYRS=" + std::to_string(T) + " DATA=" + data +
           " COVARIATES=z,zt;\nPROC ESTIMATE NAME=FAMILY;\nMODEL " + model + ";\nPROC STOP;\n";
}

// (4): survival on the animal's covariate (the fast path), capture on it, survival on the
// time-varying one; the rest of the model the same.
const std::pair<const char*, const char*> family[] = {
    {"survival", "PHI(sex+z) P(time) PI(.) DLTA(sex)"},
    {"capture", "PHI(sex) P(time+z) PI(.) DLTA(sex)"},
    {"varying", "PHI(sex+zt) P(time) PI(.) DLTA(sex)"},
};

void run(benchmark::State& state, const std::string& text, int threads) {
    for (auto _ : state) {
        textrun r = runtext(text, "", threads);
        if (r.status != 0) state.SkipWithError(("the run failed: " + r.err).c_str());
    }
}

// The fit alone (minimiser, variance and goodness of fit), without reading the script and
// writing the report around it, on one thread and on two in alternation, so that both see the
// machine as it is at the time: pairs of wall-clock times, and whether the two gave the same
// minimum and estimates to the bit.
struct Alternation {
    int rounds;
    std::vector<double> onethread, twothreads;
    bool same = true;
};
Alternation identityrun{5, {}, {}, true}, covariaterun{3, {}, {}, true};

void alternate(benchmark::State& state, const std::string& text, Alternation& into) {
    for (auto _ : state) {
        for (int round = 0; round < into.rounds; ++round) {
            FitResult fits[2];
            for (int threads : {1, 2}) {
                Prepared prepared(text, threads);
                const auto start = std::chrono::steady_clock::now();
                fits[threads - 1] = runfit(prepared.st);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                (threads == 1 ? into.onethread : into.twothreads).push_back(took.count());
            }
            into.same = into.same && fits[0].fval == fits[1].fval && fits[0].working == fits[1].working;
        }
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Pair {
    const char* key;
    const char* what;
    const char* first;
    const char* second;
    bool wall;
};

const Pair pairs[] = {
    {"design20", "(1) sex-and-time model, design written as a matrix, 20 occasions, 10,000 animals; whole run",
     "differences", "exact", false},
    {"design20", "(1) the same under the current defaults: exact gradient, observed information, 4 random starts",
     "differences", "current", false},
    {"design20", "(1) the same under the current defaults without the random starts (STARTS=0)", "differences",
     "current-nostarts", false},
    {"covariate10", "(2) covariate design, 10 occasions, 100,000 animals; whole run", "differences", "exact", false},
};

}  // namespace

void registerspeed() {
    static const std::string design[2] = {script(sextime(), false, true), script(sextime(), true, true)};
    static const std::string covariate[2] = {script(covariates(), false, false), script(covariates(), true, false)};
    static const std::string identity = script(sextime(), false, false);
    // The same model as a script of the current defaults runs it (exact gradient, observed
    // information, random starts for a model with unsexed animals), and without the starts.
    static const std::string current[2] = {"PROC DEFAULTS CURRENT;\n" + design[0],
                                           "PROC DEFAULTS CURRENT;\n" + withoption(design[0], "STARTS=0")};
    for (int starts = 0; starts < 2; ++starts)
        benchmark::RegisterBenchmark(starts ? "speed/design20/current" : "speed/design20/current-nostarts",
                                     [starts](benchmark::State& s) { run(s, current[1 - starts], 1); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->ReportAggregatesOnly(true);
    for (int exact = 0; exact < 2; ++exact) {
        const char* form = exact ? "/exact" : "/differences";
        benchmark::RegisterBenchmark((std::string("speed/design20") + form).c_str(),
                                     [exact](benchmark::State& s) { run(s, design[exact], 1); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("speed/covariate10") + form).c_str(),
                                     [exact](benchmark::State& s) { run(s, covariate[exact], 1); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->ReportAggregatesOnly(true);
    }
    static const std::string data = familydata(covariates());
    for (const auto& [key, model] : family) {
        const std::string text = familyscript(data, covariates().occasions, model);
        benchmark::RegisterBenchmark((std::string("speed/family/") + key).c_str(),
                                     [text](benchmark::State& s) {
                                         if (data.empty()) s.SkipWithError("the data file could not be written");
                                         else run(s, text, 1);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("speed/identity20/alternating",
                                 [](benchmark::State& s) { alternate(s, identity, identityrun); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // 1,000,000 animals with a covariate each, GRADIENT=EXACT: one evaluation spread over the threads.
    benchmark::RegisterBenchmark("speed/covariate1m/alternating",
                                 [](benchmark::State& s) {
                                     static const std::string million = script(covariates(100000), true, false);
                                     alternate(s, million, covariaterun);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

void speedsummary(const std::map<std::string, double>& seconds, const std::map<std::string, double>& wall) {
    bool header = false;
    auto head = [&] {
        if (!header) std::printf("Whole fits by path (one thread unless said)\n");
        header = true;
    };
    for (const Pair& pair : pairs) {
        const std::map<std::string, double>& times = pair.wall ? wall : seconds;
        const std::string key = std::string("speed/") + pair.key + "/";
        auto a = times.find(key + pair.first), b = times.find(key + pair.second);
        if (a == times.end() || b == times.end()) continue;
        head();
        std::printf("%s\n    %-16s %9.3f s   %-16s %9.3f s   %s: %.1f times faster\n", pair.what, pair.first, a->second,
                    pair.second, b->second, pair.wall ? "wall-clock" : "processor time", a->second / b->second);
    }
    auto survival = seconds.find("speed/family/survival");
    if (survival != seconds.end()) {
        head();
        std::printf("(5) models of the covariate study of (2) (100,000 animals, 10 occasions) from a data file; whole run\n");
        for (const auto& [key, model] : family) {
            auto t = seconds.find(std::string("speed/family/") + key);
            if (t == seconds.end()) continue;
            std::printf("    %-9s %-38s %9.3f s   %.2f times the survival model's processor time\n", key, model, t->second,
                        t->second / survival->second);
        }
    }
    const struct {
        const Alternation& run;
        const char* what;
    } alternated[] = {
        {identityrun, "(3) sex-and-time identity model, 20 occasions, 10,000 animals; the fit, default path,"},
        {covariaterun, "(4) covariate design, 10 occasions, 1,000,000 animals; the fit, GRADIENT=EXACT,"},
    };
    for (const auto& [run, what] : alternated) {
        if (run.onethread.empty() || run.onethread.size() != run.twothreads.size()) continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < run.onethread.size(); ++i) ratios.push_back(run.onethread[i] / run.twothreads[i]);
        head();
        std::printf("%s\n    %d alternations   one thread %7.3f s   two threads %7.3f s   wall-clock: %.2f times faster\n"
                    "    (medians; the speed-up is the median of the alternations' own); estimates %s\n",
                    what, run.rounds, median(run.onethread), median(run.twothreads), median(ratios),
                    run.same ? "the same to the bit" : "DIFFER between one and two threads");
    }
}
