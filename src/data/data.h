// Data definition: PROC MODEL with its cohorts, cells and capture histories, and labels blocks.
#pragma once

#include "../core/reader.h"
#include "../core/sizes.h"
#include "../core/study.h"

// model: PROC MODEL, with its statement in rd: reads the study into study (NPAR into sizes).
// Returns with the next procedure statement in rd.
void model(Reader& rd, Report& rep, Sizes& sizes, Study& study);

// labels: a labels block of PROC MODEL, up to the next PROC or COHORT statement.
void labels(Reader& rd, Report& rep);
