// The straightforward forms of three computations that the program does faster, kept as they were
// first written, so that the tests can hold the fast forms to them bit for bit and the benchmarks
// can time the two side by side:
// - reference::ss: the real parameter of PIM value i, its linear predictor summed over every
//   column of the design row, zeros included;
// - reference::est: the likelihood with every real parameter evaluated through reference::ss once
//   per PIM position, and the cells whose survival depends on their covariates read where PROC
//   MODEL filed them (cohort by cohort) while they are visited in covariate order;
// - reference::cspool: the pooling of sparse cells that rescans the cohort for its smallest cell
//   at every merge.
// Each takes the arguments, writes the tables and reports the faults of the function it stands for.
#pragma once

#include <vector>

#include "model/likelihood.h"

namespace reference {

double ss(const Likelihood& lik, int i, int icoht, int icls);
double est(Likelihood& lik, Sink& sink, const std::vector<double>& ppar);
double cspool(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell);

}  // namespace reference
