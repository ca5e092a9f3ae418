// Model comparison: PROC TEST.
#pragma once

#include <cstdio>

#include "../script/runstate.h"

// dotest: PROC TEST. Returns with the next procedure statement in words.
void dotest(RunState& st, FILE* F);
