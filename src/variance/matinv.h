// matinv: in-place inversion of a symmetric positive-definite matrix in packed storage.
#pragma once

#include <vector>

#include "../script/runstate.h"

// matinv: replaces the packed matrix a (positions 1..n(n+1)/2, element (i, j), j <= i, at
// i(i-1)/2 + j) by its inverse. ijob must be 1; b is not used. Returns 0, 129 for any other job
// (a untouched) or 130 for a matrix that is not positive definite (a left as the factorisation
// stood); a nonzero result is also written to the report as a warning line.
int matinv(RunState& st, std::vector<double>& a, std::vector<double>& b, int ijob, int n);
