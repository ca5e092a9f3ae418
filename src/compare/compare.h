// Model comparison: PROC TEST and the AIC file of saved models.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "../core/reader.h"
#include "../core/results.h"
#include "../core/study.h"

// dotest: PROC TEST, with its statement in rd, on the models saved since the last one; the sample
// size n is the sum of the cohort sizes of study. Returns with the next procedure statement in rd.
void dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved);

// aicread: appends the records of the AIC file named name after the models of this run, except
// those whose name is one of them; the table of models grows when they do not fit. True when the
// file may be rewritten: it was read whole, or it does not exist. npar sizes new records, as the
// memory lines count them. False, with a warning, when it
// could not be read or holds a malformed record (the records before that one are merged).
bool aicread(Report& rep, Saved& saved, int npar, const std::string& name);

// aicwrite: writes models 1..modnum, with AIC aic[i][1], to a new file beside name that then
// replaces it in one rename; on any failure the old file is left as it was, with a warning.
void aicwrite(Report& rep, const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic);
