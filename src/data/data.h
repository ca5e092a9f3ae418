// Data definition: PROC MODEL with its cohorts, cells and capture histories, and labels blocks.
#pragma once

#include <cstdio>

#include "../script/runstate.h"

// model: PROC MODEL. Returns with the next procedure statement in words.
void model(RunState& st, FILE* F);

// labels: a labels block of PROC MODEL, up to the next PROC or COHORT statement.
void labels(RunState& st, FILE* F);

// cellcodes: parses the capture history of every history cell of cohorts 1..ncoht, once, into the
// descriptors the likelihood reads (cells, cellfirst, histcodes; cellyrs = nyrs). Path codes, one
// per occasion fcap+1..lcap: for a history of known sex 0 not caught, 1 "U", 2 any other capture,
// 3 and 4 the same two after the occasion its sex was first determined; for a history never
// sexed 5 not caught, 6 "U", 7 any other capture. The cells are also put in order of their
// covariates (covorder; equal rows numbered alike in covgroup), so that survival depending on the
// covariates is evaluated once for the cells that share them. Fatal through runerror: a history
// shorter than NYRS or without a capture, more than 30000 occasions, or cohort tables that do not
// hold the cells.
void cellcodes(RunState& st);
constexpr int path_codes = 8;  // codes per occasion in the likelihood's factor tables
