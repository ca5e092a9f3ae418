// The report as a view: each section is written from the results of a computation after it, so
// that the report shows what the results hold and nothing else.
#pragma once

#include "report.h"
#include "brantolex/results.h"
#include "brantolex/structure.h"

// writefit: the report of one fit, from the fixed and initial values to the log-likelihood and AIC
// line, as far as the fit came (result.reached), the fit's warnings at their places (runwarn).
void writefit(Report& rep, const FitResult& result);
// writevariance: the part of a fit's report from the variance step's method to identifiability.
void writevariance(Report& rep, const FitResult& result);
// writereals: the real parameters of a design matrix by the delta method, and (unless NOV) their
// matrix with the correlations above the diagonal (a variance that is not positive leaves its
// covariances there).
void writereals(Report& rep, const FitResult& result);
// writetest: PROC TEST's tables of a comparison (nothing when it compared no models), its
// warnings at their places.
void writetest(Report& rep, const TestResult& result);
// writegof: the goodness-of-fit table of a fit, with its totals when the step ended.
void writegof(Report& rep, const FitResult& result);

// writeblock: the PIM block of a structure built from a MODEL statement for a study of nyrs
// occasions, as the PIM block reader echoes the block written out one statement a line.
void writeblock(Report& rep, const Structure& model, int nyrs);
// writedesign: "DESIGN Matrix:" and the design matrix, a row a line (onedig: each entry as one
// digit), to the report and the console.
void writedesign(Report& rep, const Structure& model, bool onedig);
