// Model structure and likelihood: PIMs and design matrix, real parameters through the links, and
// the unknown-sex cell probabilities with the negative log-likelihood.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

#include "../script/runstate.h"

// getpim: reads one PIM block (PIMs, design statement, design matrix) into the run state; returns
// with the statement it leaves in words (see the routine).
void getpim(RunState& st, FILE* F);

// ss: real parameter of PIM value i for cell icls of cohort icoht (whose covariates a design entry
// below -100 may name); fixed constant fix[1 - i] for i <= 0.
double ss(RunState& st, int i, int icoht, int icls);

// link: the real value of linear predictor x under link itrans (1 sine, 2 logit clamped at +-40,
// 3 fractional part of the absolute value); ss and est both apply it.
inline double link(int itrans, double x) {
    switch (itrans) {
    case 1:
        return std::sin(x) / 2.0 + 0.5;
    case 2: {
        if (x < -40.0) x = -40.0;
        if (x > 40.0) x = 40.0;
        double e = std::exp(x);
        return e / (e + 1.0);
    }
    default:
        return std::fabs(x) - std::floor(std::fabs(x));
    }
}

// est: negative log-likelihood at the working vector ppar (positions 1..nest); fills par, chi, p.
double est(RunState& st, int np, const std::vector<double>& ppar);
