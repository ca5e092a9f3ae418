// Estimation: PROC ESTIMATE and its run sequence.
#pragma once

#include <cstdio>
#include <vector>

#include "../script/runstate.h"

// estmat: PROC ESTIMATE, try number ntry. Returns with the next procedure statement in words.
void estmat(RunState& st, int ntry, FILE* F);

// consrt: FIXED; the constant list that follows sets fixed constants 2, 3, ... and nfixed. Returns
// with the statement after the list in words.
void consrt(RunState& st, int& nfixed, FILE* F);

// inital: INIT; its value statement sets initial values (real scale) in ppar. Returns with the
// value statement (or the END of a VELDAN list) in words.
void inital(RunState& st, FILE* F, std::vector<double>& ppar);

// The function the minimiser lowers: the likelihood est, or any function of the same form.
using objective = double (*)(RunState& st, int np, const std::vector<double>& x);

// optmiz: quasi-Newton minimum of fn over x(1..n). h holds n(n+1)/2 packed positions, w 3n, all
// vectors 1-based. Returns 0, 129 (iopt not 0), 130 (rounding errors dominate) or 131 (maxfn
// spent); rf gets the value at the returned x, h the Hessian approximation, g the last gradient
// and w(1..3) the gradient norm, the evaluations used and the significant digits reached.
int optmiz(RunState& st, objective fn, int n, int nsig, int maxfn, int iopt, std::vector<double>& x,
           std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w);

// optmz2: replaces the packed factors a = L*D*L' by those of A + sig*z*z'. z(1..n) is destroyed,
// w(1..n) is scratch (with mk not 0 it holds on entry the solution of L*w = z), irx is the rank
// count, eps the tolerance kept when a negative update would make A indefinite.
void optmz2(std::vector<double>& a, int n, std::vector<double>& z, double sig, std::vector<double>& w, int& irx,
            int mk, double eps);

// dabs: x when x > 0, else -x (so dabs(0) is -0).
double dabs(double x);
// dmax: x when x > y, else y (ties and unordered operands give y).
double dmax(double x, double y);
