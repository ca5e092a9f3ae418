// What every benchmark starts from: a script read up to its first PROC ESTIMATE, that model set up
// as PROC ESTIMATE sets it up (the statement stage of the fit), the report and the console going
// to the null device and the diagnostic dump of the first evaluations off; the run state's
// likelihood bound to the model, and the work vectors of a fit made for it.
#pragma once

#include <cstdio>
#include <string>

#include "estimate/estimate.h"
#include "support/support.h"

struct Prepared {
    RunState st;
    Work work;
    FitResult result;
    FILE* sink = nullptr;

    // threads: as --threads (0: every processor).
    explicit Prepared(const std::string& script, int threads = 0) {
        sink = std::fopen("/dev/null", "w");
        st.rep.out = st.rep.err = st.rep.info = st.rep.G = sink;
        startup(st);
        if (threads > 0) st.rep.threads = threads;
        readscript(st, script);
        startfit(st);
        st.rep.debug = st.opt.debug = 0;
        st.lik.nest = st.model.ncols;
        makework(st.model, st.opt.start, st.lik, work);
    }
    ~Prepared() {
        if (sink) std::fclose(sink);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    // The study's cells, without each cohort's complement.
    long cells() const {
        long n = 0;
        for (int c = 1; c <= st.study.ncoht; ++c) n += st.study.nclass[c] - 1;
        return n;
    }
};
