// Goodness-of-fit test of an identity-design fit: the cell table, the G statistic over all cells
// and the Pearson chi-square after pooling sparse cells.
#pragma once

#include <vector>

#include "../script/runstate.h"

// gofstep: compares observed and expected counts cohort by cohort, adds the multinomial
// coefficients to the log-likelihood xll (unless NOB), writes the table and the "@@" and "@="
// lines, and fills the test fields of the record modsav[modnum].
void gofstep(RunState& st, double& xll);

// cspool: merges sparse cells 1..ncell of one cohort into their neighbours (in place), lowering
// ndf by one per merge, and returns the Pearson chi-square of the cells that remain.
double cspool(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell);
