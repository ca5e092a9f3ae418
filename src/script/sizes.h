// Sizes: the table sizes the pre-scan finds by reading the whole script once before any
// procedure runs.
#pragma once

#include <vector>

#include "reader.h"

struct Sizes {
    int maxcht = 0;           // highest cohort index: the last NYRS value of the script
    std::vector<int> nclass;  // room per cohort: 1 + histories first caught there, + 1 for the complement
    int mxcl1 = 0;            // largest nclass over cohorts
    int maxmod = 0;           // PROC ESTIMATE statements; the table of models has maxmod + 1 records
    int npar = 0;             // beta parameters: last NPAR or COLS, then PROC MODEL's NPAR
    int nreal = 0;            // real parameters: the largest ROWS of the script
    bool newkind = false;     // the script reads a data file (DATA=, SEXRECORD=) or has a MODEL statement
    int asked = 0;            // its first statement is PROC DEFAULTS: 1 CURRENT, 2 CLASSIC, -1 some other word
};

// getmax: pre-scan of the whole script for the table sizes; leaves it rewound, carry-over empty.
void getmax(Reader& rd, Report& rep, Sizes& sizes);
