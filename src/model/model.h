// Model structure and likelihood: PIMs and design matrix, real parameters through the links, and
// the unknown-sex cell probabilities with the negative log-likelihood.
#pragma once

#include <cstdio>
#include <vector>

#include "../script/runstate.h"

// getpim: reads one PIM block (PIMs, design statement, design matrix) into the run state; returns
// with the statement it leaves in words (see the routine).
void getpim(RunState& st, FILE* F);

// ss: real parameter of PIM value i for cell icls of cohort icoht (whose covariates a design entry
// below -100 may name); fixed constant fix[1 - i] for i <= 0.
double ss(RunState& st, int i, int icoht, int icls);

// est: negative log-likelihood at the working vector ppar (positions 1..nest); fills par, chi, p.
double est(RunState& st, int np, const std::vector<double>& ppar);
