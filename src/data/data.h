// Data definition: PROC MODEL with its cohorts, cells and capture histories, and labels blocks.
#pragma once

#include <cstdio>

#include "../script/runstate.h"

// model: PROC MODEL. Returns with the next procedure statement in words.
void model(RunState& st, FILE* F);

// labels: a labels block of PROC MODEL, up to the next PROC or COHORT statement.
void labels(RunState& st, FILE* F);
