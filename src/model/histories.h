// The capture histories as the likelihood reads them, parsed once per study by encode: for every
// history cell of cohorts 1..ncoht, its first and last capture, its sex and the first occasion it
// was sexed, and one path code per occasion after the first capture. Path codes: for a history of
// known sex 0 not caught, 1 "U", 2 any other capture, 3 and 4 the same two after the occasion its
// sex was first determined; for a history never sexed 5 not caught, 6 "U", 7 any other capture;
// for a history of known sex recorded per animal (the sex known from one capture or more, not
// which) 8 not caught, 9 caught. A history never sexed reads alike whether its sex is recorded per
// capture or per animal.
// The cells are also listed in order of their covariates (covorder; equal rows numbered alike in
// covgroup), so that survival depending on the covariates is evaluated once for the cells that
// share them. The likelihood walks them in that order, so the cells, their codes and their
// covariates are also kept laid out in that order (walk, walkcodes, walkcov): a walk over a large
// study then reads its memory front to back.
#pragma once

#include <vector>

#include "../core/errors.h"
#include "brantolex/study.h"

constexpr int path_codes = 10;  // codes per occasion in the likelihood's factor tables

// One parsed history cell.
struct cellpath {
    int codes = 0;              // position in histcodes of the codes of occasions fcap+1..lcap
    short cohort = 0;           // the cohort whose cell it is
    short fcap = 0;             // first occasion with a capture
    short lcap = 0;             // last occasion with a capture
    short fcapknown = 0;        // first occasion coded M or F; 0 when none
    signed char sex = -1;       // sex of its last M or F: 0 male, 1 female; -1 never sexed
    unsigned char ufirst = 0;   // 1 when the capture at fcap is coded U
    unsigned char animal = 0;   // 1: known sex recorded per animal (codes 8 and 9)
    unsigned char lost = 0;     // 1: not released after lcap (no chi term)
};

struct Histories {
    std::vector<cellpath> cells;           // cells[cellfirst[c] + j - 1]: history cell j of cohort c
    std::vector<int> cellfirst;            // cellfirst[c]: first entry of cohort c; [ncoht + 1]: count
    std::vector<unsigned char> histcodes;  // the path codes of every parsed history
    std::vector<int> covorder;             // the parsed cells (indices of cells) in order of their covariates
    std::vector<int> covgroup;             // covgroup[i]: 1 + distinct covariate rows before covorder[i]

    // The cells in covorder: walk[i] is cells[covorder[i]], its codes copied to walkcodes from
    // walk[i].codes on. walkcov holds the covariates of each covariate group, covwidth of them
    // (group g from (g - 1) * covwidth on): covwidth is 1 + the last covariate that is not +0 in
    // some cell, so the covariates after it are +0 in every cell.
    std::vector<cellpath> walk;
    std::vector<unsigned char> walkcodes;
    std::vector<double> walkcov;
    int covwidth = 0;
};

// encode: the parsed histories of study, read as its sexrecord says. A history that PROC MODEL
// would not have accepted (shorter than NYRS, without a capture, tables that do not hold the cells)
// is an internal error.
Histories encode(const Study& study);
