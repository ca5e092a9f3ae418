// Estimation: PROC ESTIMATE and its run sequence.
#pragma once

#include <cstdio>

#include "../script/runstate.h"

// estmat: PROC ESTIMATE, try number ntry. Returns with the next procedure statement in words.
void estmat(RunState& st, int ntry, FILE* F);
