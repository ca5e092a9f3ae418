// Newton steps on the exact Hessian: the minimiser of the current defaults for the models whose
// Hessian the likelihood writes out (model/hessian.h).
#pragma once

#include <vector>

#include "minimiser.h"

// The relative gradient (as the fit judges it: the largest |g_i| max(1, |x_i|) over max(1, |f|))
// at which the Newton steps stop, and the largest they may stop at when no step lowers the
// function any more.
constexpr double newton_gradient = 1e-10;
constexpr double newton_stalled = 1e-8;

// How Newton steps ended: the model has no exact Hessian (nothing done), they converged, the
// evaluation budget ran out first, or they stopped short of convergence otherwise.
enum class NewtonEnd { uncovered, converged, spent, unfinished };

// newton: the minimum of the negative log-likelihood of lik from x(1..n) by Newton steps on its
// exact Hessian, each step damped (Levenberg-Marquardt) until it lowers the function, with no
// coordinate moving by more than newton_reach in one step. obj gives the values and exact
// gradients (value first, then the gradient at the point just evaluated); each value counts as an
// evaluation, at most maxfn. Converged: the relative gradient reached newton_gradient, or no step
// lowers the function any more and it is below newton_stalled. Unless uncovered (x as it was, no
// evaluation), x is the best point reached, *rf its value (the last evaluation of obj is there), g
// its gradient, w(1) the largest component of the gradient, w(2) the evaluations used and w(3)
// nsig; h the packed Hessian there once converged. Unfinished within newton_steps steps, the caller
// goes on with the quasi-Newton minimiser from x. Uncovered too: more than newton_largest
// parameters the likelihood depends on.
constexpr int newton_steps = 100;
// Beyond this many parameters (not counting those the likelihood does not depend on) the steps'
// linear algebra, which grows as the cube of their number, costs more than the quasi-Newton
// minimiser's evaluations (measured on models by sex and time of 50 and 100 occasions): they are
// not taken.
constexpr int newton_largest = 300;
constexpr double newton_reach = 10.0;
NewtonEnd newton(const Objective& obj, Likelihood& lik, int n, int nsig, int maxfn, std::vector<double>& x,
                 std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w);

// minimise: the fit's minimum from x under opt: Newton steps first where opt.newton asks for them
// and the model has an exact Hessian, the quasi-Newton minimiser (optmiz, whose result code it
// returns) otherwise or from where they stopped short, with the evaluations they left of MAXFN.
// When the Newton steps converge the code is 0; when they spend MAXFN, 131.
int minimise(const Objective& obj, Likelihood& lik, const FitOptions& opt, std::vector<double>& x,
             std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w);
