// runlog: what the exports say of a study: its size in occasions, cohorts, listed cells (each
// cohort's cells but its complement) and animals, its record of the sex and its animals lost on
// capture.
#include <algorithm>

#include "export.h"

Runlog runlog(const Study& study) {
    Runlog log;
    log.occasions = study.nyrs;
    log.cohorts = std::max(study.ncoht, 0);
    for (int c = 1; c <= study.ncoht; ++c) {
        log.cells += study.nclass[c] - 1;
        log.animals += study.n[c];
        for (int j = 1; j < study.nclass[c]; ++j)
            if (lostcell(study, c, j)) log.lost += study.obs[c][j];
    }
    log.sexrecord = study.sexrecord;
    return log;
}
