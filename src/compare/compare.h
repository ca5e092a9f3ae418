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
// size n is the sum of the cohort sizes of study. Returns with the next procedure statement in rd,
// and returns what its tables show (no models when there were fewer than two).
TestResult dotest(Reader& rd, Report& rep, const Study& study, int npar, Saved& saved);

// modeltable: the model table of a comparison: for the models of result, the differences in AICc
// (and QAICc when C was given) from the best, the Akaike weights and the evidence ratios against the
// best, best first, written to the report and kept in result.table.
void modeltable(Report& rep, TestResult& result);

// average: each real parameter, by PIM position, averaged over the models of result that hold
// their fits, with the Akaike weights of the model table (QAICc's when C was given, the variances
// then multiplied by c) and the unconditional standard error of Burnham and Anderson (2002, eq.
// 4.9); written to the report and kept in result.averaged.
void average(Report& rep, TestResult& result);

// aicread: appends the records of the AIC file named name after the models of this run, except
// those whose name is one of them; the table of models grows when they do not fit. True when the
// file may be rewritten: it was read whole, or it does not exist. npar sizes new records, as the
// memory lines count them. False, with a warning, when it
// could not be read or holds a malformed record (the records before that one are merged).
bool aicread(Report& rep, Saved& saved, int npar, const std::string& name);

// aicwrite: writes models 1..modnum, with AIC aic[i][1], to a new file beside name that then
// replaces it in one rename; on any failure the old file is left as it was, with a warning.
void aicwrite(Report& rep, const Saved& saved, const std::string& name, const std::vector<std::array<double, 5>>& aic);
