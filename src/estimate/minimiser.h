// The quasi-Newton minimiser, its work vectors and what it lowers: the negative log-likelihood of a
// fit, with its gradients by differences (side by side) or exact; refits from other starting
// points; the pooling of sparse cells of the goodness-of-fit test. None of them knows a fit's result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../model/evaluator.h"
#include "../model/likelihood.h"
#include "brantolex/options.h"
#include "brantolex/structure.h"

// The work vectors of one fit, indexed from 1.
struct Work {
    int mpar = 0;       // max(nrows, ncols)
    std::vector<double> ppar;  // working parameters: initial values, then the estimates
    std::vector<double> g;     // gradient from the minimiser
    std::vector<double> h;     // packed Hessian approximation from the minimiser
    std::vector<double> w;     // minimiser work vector; w(1..3) its run statistics
};

// makework: the work vectors for the model's rows and columns, every element of par and ppar 0.5,
// then ppar from start (1.. as far as it goes).
void makework(const Structure& model, const std::vector<double>& start, Likelihood& lik, Work& work);

// The function the minimiser lowers: the negative log-likelihood, or any function of the same form.
// x(1..n) holds the point; the vector may be longer (trial points are held in the work vector).
using objective = std::function<double(const std::vector<double>& x)>;

// What the minimiser lowers and where its gradients come from: differences of value, evaluated
// one by one or, when batch is set, by batch (the points of one gradient at once); or, when exact
// is set, the exact gradient (exact puts the gradient at x in g(1..n); evaluated: the last call of
// value was at x, bit for bit, and the evaluation need not be repeated).
struct Objective {
    objective value;
    std::function<void(const std::vector<double>& x, const std::vector<Move>& moves, std::vector<double>& values)>
        batch;
    std::function<void(const std::vector<double>& x, std::vector<double>& g, bool evaluated)> exact;
};

// objectives: the Objective of lik under the options of a fit: exact gradients with
// GRADIENT=EXACT (or exact true), else differences side by side through team.
Objective objectives(Likelihood& lik, Sink& sink, Team& team, bool exact);

// optmiz: quasi-Newton minimum of fn over x(1..n). h holds n(n+1)/2 packed positions, w 3n, all
// vectors 1-based. Returns 0, 129 (iopt not 0), 130 (rounding errors dominate) or 131 (maxfn
// spent); rf gets the value at the returned x, h the Hessian approximation, g the last gradient
// and w(1..3) the gradient norm, the evaluations used and the significant digits reached. The
// caller warns of a result other than 0 (optmizwarning).
int optmiz(const objective& fn, int n, int nsig, int maxfn, int iopt, std::vector<double>& x, std::vector<double>& h,
           std::vector<double>& g, double* rf, std::vector<double>& w);
// The same, with the gradients of obj; an exact gradient counts as one evaluation.
int optmiz(const Objective& obj, int n, int nsig, int maxfn, int iopt, std::vector<double>& x, std::vector<double>& h,
           std::vector<double>& g, double* rf, std::vector<double>& w);
// optmizwarning: the warning of optmiz's result code ier: "*** ERROR MESSAGE IER=ier FROM ROUTINE
// OPTMIZ" and a line end.
std::string optmizwarning(int ier);

// optmz2: replaces the packed factors a = L*D*L' by those of A + sig*z*z'. z(1..n) is destroyed,
// w(1..n) is scratch (with mk not 0 it holds on entry the solution of L*w = z), irx is the rank
// count, eps the tolerance kept when a negative update would make A indefinite.
void optmz2(std::vector<double>& a, int n, std::vector<double>& z, double sig, std::vector<double>& w, int& irx,
            int mk, double eps);

// dabs: x when x > 0, else -x (so dabs(0) is -0).
double dabs(double x);
// dmax: x when x > y, else y (ties and unordered operands give y).
double dmax(double x, double y);

// A fit from a starting point: the estimates x, the minimiser's Hessian h, gradient g and run
// statistics w (as Work holds them), its function value and result code.
struct Refit {
    double fval = 0.0;
    int ieropt = 0;
    std::vector<double> x, h, g, w;
};

// refit: the minimiser from start (working values 1..nest) on a copy of lik with the link and
// precision of opt, with no console and no diagnostic dump; fval is not a number when the likelihood could not be
// evaluated. lik is not changed, so refits may run side by side.
Refit refit(const Likelihood& lik, const FitOptions& opt, const std::vector<double>& start);

// cspool: merges sparse cells 1..ncell of one cohort into their neighbours (in place), lowering
// ndf by one per merge, and returns the Pearson chi-square of the cells that remain.
double cspool(std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell);
