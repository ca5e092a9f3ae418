// RunState: the state of one run, in the parts each routine names in its signature. There are no
// mutable globals: two runs, in one thread or in two, never share anything.
#pragma once

#include "../core/saved.h"
#include "brantolex/options.h"
#include "../script/reader.h"
#include "brantolex/results.h"
#include "../script/sizes.h"
#include "brantolex/structure.h"
#include "brantolex/study.h"
#include "../model/histories.h"
#include "../model/likelihood.h"

struct RunState {
    Report rep;       // the report, the console and the run's bookkeeping
    Reader rd;        // the script and the statement being read
    Sizes sizes;      // table sizes from the pre-scan
    Study study;      // the data of PROC MODEL
    Structure model;  // the parameter structure of the current model
    FitOptions opt;   // the options of the current PROC ESTIMATE
    std::string at;   // where its PROC ESTIMATE statement stands, for the faults of the model as a whole
    Saved saved;      // the fitted models PROC TEST compares
    Runlog log;       // every fit and comparison of the run, for the exports
    int forced = -1;  // --defaults: the defaults whatever the script (a Defaults value), -1: the script decides
    // The likelihood of the current model on the study, for the callers that evaluate it step by
    // step (the tests and the benchmarks bind it); a fit binds its own.
    Histories hist;
    Likelihood lik;

    // The likelihood points into this state, so a run state is never copied.
    RunState() = default;
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
};
