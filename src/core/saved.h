// The table of fitted models that PROC TEST compares: one record for each PROC ESTIMATE of the
// run since the last PROC TEST, and the records merged from the AIC file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "brantolex/results.h"

// One fitted model, kept for PROC TEST. fit is empty for a model read from the AIC file.
struct modsave {
    std::string modnam;        // "SUBMODEL%d" with the record's index, or the NAME option
    double xllval = 0.0;       // log-likelihood of the fit; -1e20 until the fit ends
    double modgof = 0.0;       // goodness-of-fit probability (Pr of a larger G)
    double gofg = 0.0;         // goodness-of-fit G statistic
    int nestsv = 0;            // K, the number of estimated parameters
    int ndfsav = 0;            // residual degrees of freedom: cells minus cohorts minus K
    int gofdf = 0;             // degrees of freedom of G
    std::shared_ptr<const FitResult> fit;
    bool nonfinite = false;    // its log-likelihood is not a finite number: PROC TEST leaves it out
};

// Bytes a record counts for in tmem: its fields laid out as a name pointer, three doubles, three
// ints (padded) and a parameter vector, as the memory lines have always reported it.
constexpr long modsave_bytes = 56;

// Saved: the table of fitted models that PROC TEST compares.
struct Saved {
    std::vector<modsave> modsav;  // records 0..maxmod; record 0 unused
    int modnum = 0;               // fitted models in the table
};
