// The processes of startup.h.
#include "startup.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/support.h"

// Runs whole processes in rounds, one of each kind per round, and compares their processor times.
// The benchmark appends each child's user and system time to the shared kinds table, and the
// summary, called after the run, reduces that table to medians and ratios. Google Benchmark only
// drives the rounds; the times it takes itself are not used here.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Odd, so the median of one pass is a measured time, the 21st smallest of 41, and not a mean of
// two.
constexpr int rounds = 41;

struct Kind {
    const char* name;
    std::vector<double> seconds;  // processor time of each process
};
// The order must match argvs in processes, and the hello-world must stay first, as the summary
// divides by it.
Kind kinds[] = {{"hello-world", {}}, {"brantolex --version", {}}, {"dipper constant model", {}}};

// The processor time of one run of argv, its output thrown away; negative when it failed.
double cputime(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the child's start; posix_spawn
    // wants a null pointer at the end.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns an error number, not -1, and does not search PATH, so argv[0] has to be a path.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1.0;
    int status = 0;
    rusage use{};
    // wait4 reports the usage of this one child, where getrusage would add up all children so far.
    // Death by a signal counts as failure, like a nonzero exit status.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Takes a copy, so sorting leaves the caller's order alone: 4, 1, 2, 3 gives 2.5, and an empty
// list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void processes(benchmark::State& state) {
    // The dipper study's first model, as examples/dipper.inp fits it, alone in a script.
    const fs::path dir = fs::temp_directory_path() / ("brantolex-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "const.inp", report = dir / "const.out";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before a child reads it.
    std::ofstream(script) << "PROC TITLE 'dipper, constant model';\n"
                          << "PROC MODEL NYRS=7 DATA=" << (fs::path(BRANTOLEX_SOURCE_DIR) / "examples" / "dipper.csv").string()
                          << ";\nPROC ESTIMATE NAME=CONST;\nMODEL PHI(.) P(.) PI(.) DLTA(=1);\nINIT;\n0.6 0.9 0.5;\nPROC STOP;\n";
    const std::vector<std::string> argvs[] = {
        {BRANTOLEX_HELLO}, {BRANTOLEX_BIN, "--version"}, {BRANTOLEX_BIN, script.string(), report.string()}};
    for (auto _ : state) {
        // Alternating the kinds spreads any drift in the machine's speed over all three.
        for (int round = 0; round < rounds; ++round)
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                const double t = cputime(argvs[k]);
                if (t < 0.0) {
                    state.SkipWithError((std::string(kinds[k].name) + ": the process failed").c_str());
                    fs::remove_all(dir);
                    return;
                }
                kinds[k].seconds.push_back(t);
            }
    }
    fs::remove_all(dir);
}

}  // namespace

void registerstartup() {
    benchmark::RegisterBenchmark("startup/alternating", processes)->Unit(benchmark::kMillisecond)->Iterations(1);
}

void startupsummary() {
    // Without this the baseline would be 0 and the ratios meaningless.
    if (kinds[0].seconds.empty()) return;
    const double floor = median(kinds[0].seconds);
    std::printf("Start-up: whole processes, %d alternating rounds, median processor time (user + system)\n", rounds);
    for (const Kind& k : kinds)
        std::printf("    %-22s %7.2f ms   %.2f times the hello-world\n", k.name, 1e3 * median(k.seconds),
                    median(k.seconds) / floor);
}
