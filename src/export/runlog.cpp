// runlog: what the exports say of a study: its size in occasions, cohorts, listed cells (each
// cohort's cells but its complement) and animals.
#include <algorithm>

#include "export.h"

Runlog runlog(const Study& study) {
    Runlog log;
    log.occasions = study.nyrs;
    log.cohorts = std::max(study.ncoht, 0);
    for (int c = 1; c <= study.ncoht; ++c) {
        log.cells += study.nclass[c] - 1;
        log.animals += study.n[c];
    }
    return log;
}
