// Test support: a run state wired to in-memory streams, the study loader, and the built program
// run on a script.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"

// A fresh run state whose report and console streams are captured, with a script to read; its
// likelihood is bound to the (still empty) study.
struct Bench {
    explicit Bench(const std::string& script = "");
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    std::string report();  // what was written to the report so far
    std::string out();     // standard output so far
    std::string err();     // error stream so far

    RunState st;

  private:
    char* bufs[3] = {nullptr, nullptr, nullptr};
    std::size_t lens[3] = {0, 0, 0};
};

// bindlikelihood: st.lik bound to st's study (its histories parsed into st.hist) and current model,
// for the tests that evaluate the likelihood step by step; PROC MODEL as the support runs it binds it.
void bindlikelihood(RunState& st);

// One history line: the history, its count and its covariates.
struct Line {
    std::string history;
    double count;
    std::vector<double> covs = {};
};

// loadstudy: the study of these history lines over nyrs occasions, read by PROC MODEL itself from
// a script holding them (counts and covariates written to the last bit), with its histories parsed
// and the likelihood bound to it, as a run leaves it after PROC MODEL. The echo goes to the run
// state's report; npar is PROC MODEL's NPAR.
void loadstudy(RunState& st, int nyrs, const std::vector<Line>& lines, int npar = 0);

// readscript: st reads script from a scratch file (left open; it goes when the process ends): the
// pre-scan, then its procedures up to the first PROC ESTIMATE, with PROC MODEL read as a run reads
// it. st is left with that PROC ESTIMATE statement, ready for startfit.
void readscript(RunState& st, const std::string& script);

// runmodel: the pre-scan of the script in st.rd, then its first statement run as PROC MODEL, as
// the driver runs it (loaded included).
void runmodel(RunState& st);

// fitall: reads script in a fresh run state (the pre-scan, PROC MODEL) and fits its PROC ESTIMATE
// models one after another, up to the first other procedure; their results, in order. The console
// and the report go to quiet(); state is the run state, for a look at its study, its last model and
// options, and its likelihood, bound to that model.
std::vector<FitResult> fitall(RunState& state, const std::string& script);

// The result of running the built program.
struct RunResult {
    int status = -1;
    std::string report;  // the report file ("" when none was written)
    std::string out;     // standard output
    std::string err;     // error stream
};

// Runs the program in a fresh folder holding the script as "in.inp". args are the command-line
// arguments; by default "in.inp out.txt". reportname is the file read back as the report.
RunResult runscript(const std::string& script, const std::vector<std::string>& args = {"in.inp", "out.txt"},
                    const std::string& reportname = "out.txt");

// runexample: the program run on the example script examples/name where it stands (so that the
// data files it names beside it are found), the report written in a fresh folder.
RunResult runexample(const std::string& name, const std::vector<std::string>& options = {});

// The report with its date stamps and CPU times replaced by "<DATE>" and "<T>", so that the rest
// can be compared to the character.
std::string normalize(const std::string& report);

// slurp: the bytes of the file at path (none when it cannot be read).
std::string slurp(const std::filesystem::path& path);

// Console lines of the tests that do not look at them.
FILE* quiet();

// fails: runs f, which must end in a fault of kind E, and writes the fault to b's report and error
// stream as the program writes it; false when f ends otherwise.
template <class E = FatalError, class F>
bool fails(Bench& b, F&& f) {
    try {
        f();
    } catch (const E& e) {
        writefault(b.st.rep, e);
        return true;
    } catch (...) {
        return false;
    }
    return false;
}
