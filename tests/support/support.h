// Test support: a run state wired to in-memory streams, and the built program run on a script.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "script/script.h"

// A fresh run state whose report and console streams are captured, with a script to read.
struct Bench {
    explicit Bench(const std::string& script = "");
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    std::string report();  // what was written to the report so far
    std::string out();     // standard output so far
    std::string err();     // error stream so far

    RunState st;
    FILE* F = nullptr;  // the script

  private:
    char* bufs[3] = {nullptr, nullptr, nullptr};
    std::size_t lens[3] = {0, 0, 0};
};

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

// The report with its date stamps and CPU times replaced by "<DATE>" and "<T>", so that the rest
// can be compared to the character.
std::string normalize(const std::string& report);
