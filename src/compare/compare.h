// Model comparison: PROC TEST and the AIC file of saved models.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "../script/runstate.h"

// dotest: PROC TEST. Returns with the next procedure statement in words.
void dotest(RunState& st, FILE* F);

// aicread: appends the records of the AIC file named name after the models of this run, except
// those whose name is one of them; the table of models grows when they do not fit. True when the
// file may be rewritten: it was read whole, or it does not exist. False, with a warning, when it
// could not be read or holds a malformed record (the records before that one are merged).
bool aicread(RunState& st, const std::string& name);

// aicwrite: writes models 1..modnum, with AIC aic[i][1], to a new file beside name that then
// replaces it in one rename; on any failure the old file is left as it was, with a warning.
void aicwrite(RunState& st, const std::string& name, const std::vector<std::array<double, 5>>& aic);
