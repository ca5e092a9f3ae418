// The report as a view: each section is written from the results of a computation after it, so
// that the report shows what the results hold and nothing else.
#pragma once

#include "report.h"
#include "../core/results.h"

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
