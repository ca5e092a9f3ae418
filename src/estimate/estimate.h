// Estimation: the options and sub-statements of PROC ESTIMATE, the set-up of a fit, the
// quasi-Newton minimiser, and the goodness-of-fit test of identity-design fits.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../core/options.h"
#include "../core/reader.h"
#include "../core/results.h"
#include "../core/sizes.h"
#include "../model/evaluator.h"
#include "../model/likelihood.h"

// The work vectors of one fit, indexed from 1.
struct Work {
    bool made = false;  // a PIM block has been read and the vectors exist
    int mpar = 0;       // max(nrows, ncols)
    int nfixed = 2;     // fixed constants listed in the report
    bool shorthand = false;  // the model came from a MODEL statement
    std::vector<double> ppar;  // working parameters: initial values, then the estimates
    std::vector<double> g;     // gradient from the minimiser
    std::vector<double> h;     // packed Hessian approximation from the minimiser
    std::vector<double> w;     // minimiser work vector; w(1..3) its run statistics
};

// setdefaults: the defaults of every fit: NSIG 9, MAXFN 1000, no NOV or NOB, the logit link, an
// identity design with no columns yet, no evaluations counted, fixed constants 0 and 1 and the
// third entry -2. VARCOV=HESS, the constants of an earlier FIXED list and the run's shard are kept.
void setdefaults(FitOptions& opt, Structure& model, Likelihood& lik);

// estoptions: the options of the PROC ESTIMATE statement in rd (NSIG, MAXFN, NAME, VARCOV=HESS,
// NOV, NOB, DEBUG, TRANS). NSIG outside 1..15 ends the run.
void estoptions(const Reader& rd, Report& rep, FitOptions& opt, std::string& name);

// readmodel: the sub-statements of PROC ESTIMATE up to the next procedure statement: PIM block
// (getpim, then the work vectors) or the MODEL statement that stands for one (which may raise the
// table sizes), FIXED, INIT and CONSTRAINT, echoing each. FIXED or INIT before
// the PIM block and TRANS=NO with a design matrix end the run; work.made says whether a PIM block
// was read. modnum is the model's record (INIT RETAIN looks for an earlier one).
void readmodel(Reader& rd, Report& rep, Sizes& sizes, const Study& study, Structure& model, const FitOptions& opt,
               Likelihood& lik, Work& work, int modnum);

// makework: the work vectors for the model's rows and columns, every element of par and ppar 0.5.
void makework(Report& rep, const Structure& model, Likelihood& lik, Work& work);

// fit: the estimation stage: the fixed and initial values, the start (with the cell-sum check),
// the minimiser and its result lines and warnings. Fills fval, ieropt, digits, evaluations and
// working of result; the estimates are left in work.ppar and lik.par.
void fit(Report& rep, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result);

// impossiblecells: for a script of the current language (data from a file, SEXRECORD=, MODEL
// statements), ends the run when cells holding animals have probability 0 for every value of the
// model's parameters (fixed constants make them impossible), naming their animals and the cure; so
// does DELTAnone with animals lost on capture.
// floorcells: for such a script, warns about the cells holding animals whose probability at the
// working estimates is below the floor 10^-NSIG. Both evaluate copies of lik (link and NSIG set).
void impossiblecells(Report& rep, const Likelihood& lik, const std::string& modnam);
void floorcells(Report& rep, const Likelihood& lik, const std::vector<double>& working, const std::string& modnam);

// A fit from a starting point: the estimates x, the minimiser's Hessian h, gradient g and run
// statistics w (as Work holds them), its function value and result code.
struct Refit {
    double fval = 0.0;
    int ieropt = 0;
    std::vector<double> x, h, g, w;
};

// refit: the minimiser from start (working values 1..nest) on a copy of lik with the link and
// precision of opt, writing nothing; fval is not a number when the likelihood could not be
// evaluated. lik is not changed, so refits may run side by side.
Refit refit(const Likelihood& lik, const FitOptions& opt, const std::vector<double>& start);

// multistart: STARTS=n: n more fits from random starting points within the parameter space (real
// values uniform in 0.1..0.9 through the link for an identity design, betas uniform in -1.5..1.5
// for a design matrix), start k's point drawn from startstream(SEED, k), fitted side by side; the
// best of them and the given start (beststart) is kept in work and result. A part of a sharded run
// (opt.shard) runs its share of the starts, except for a model with BOOTSTRAP, whose every part
// runs them all (the bootstrap simulates from the best fit).
void multistart(Report& rep, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result);
// startstream: the random stream of start k (from 1) of SEED: a 64-bit Mersenne twister seeded
// through std::seed_seq with the two halves of the seed, k and a word of its own (apart from the
// bootstrap's replicate streams).
std::mt19937_64 startstream(unsigned long long seed, int k);
// beststart: the figures of a set of starts from given (the given start's function value), indices
// and fvals (the random starts run and what each reached): best, the lowest of them all (the given
// start first, then the starts in order, the first of equal values kept); tolerance; reached; failed;
// and bestfrom, the start whose fit replaces the given one (it did better by more than the
// tolerance), else 0. The run and the merge of a sharded run's parts both choose with it.
void beststart(Starts& s);
// startswarning: the warning text of a start that replaced the given one; empty when none did.
std::string startswarning(const Starts& s);
// multistartreport: the section of the report that says what the starts reached (in a part of a
// sharded run, what its share reached).
void multistartreport(Report& rep, const FitResult& result, const Shard& shard);

// consrt: FIXED; the constant list that follows sets fixed constants 2, 3, ... and nfixed. Returns
// with the statement after the list in the reader.
void consrt(Reader& rd, Report& rep, Structure& model, int& nfixed);

// inital: INIT; its value statement sets initial values (real scale) in ppar. Returns with the
// value statement (or the END of a VELDAN list) in the reader.
void inital(Reader& rd, Report& rep, const Structure& model, int modnum, int npar, std::vector<double>& ppar);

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
Objective objectives(Likelihood& lik, Report& rep, Team& team, bool exact);

// optmiz: quasi-Newton minimum of fn over x(1..n). h holds n(n+1)/2 packed positions, w 3n, all
// vectors 1-based. Returns 0, 129 (iopt not 0), 130 (rounding errors dominate) or 131 (maxfn
// spent); rf gets the value at the returned x, h the Hessian approximation, g the last gradient
// and w(1..3) the gradient norm, the evaluations used and the significant digits reached.
int optmiz(Report& rep, const objective& fn, int n, int nsig, int maxfn, int iopt, std::vector<double>& x,
           std::vector<double>& h, std::vector<double>& g, double* rf, std::vector<double>& w);
// The same, with the gradients of obj; an exact gradient counts as one evaluation.
int optmiz(Report& rep, const Objective& obj, int n, int nsig, int maxfn, int iopt, std::vector<double>& x,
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

// gofstep: the goodness-of-fit test of an identity-design fit from the cell probabilities of the
// last evaluation: compares observed and expected counts cohort by cohort, adds the multinomial
// coefficients to result.xll (unless NOB), writes the table and the "@@" and "@=" lines, and
// fills result.gof. mxcl1 is the pre-scan's largest cohort.
void gofstep(Report& rep, const FitOptions& opt, const Likelihood& lik, int mxcl1, FitResult& result);

// cspool: merges sparse cells 1..ncell of one cohort into their neighbours (in place), lowering
// ndf by one per merge, and returns the Pearson chi-square of the cells that remain.
double cspool(Report& rep, std::vector<double>& observ, std::vector<double>& expect, int& ndf, int ncell);

// workbudget: ends the run through runerror when the variance step, the multiple starts and the
// bootstrap of the model would ask for more work than the run's input allows (workbudget.cpp).
void workbudget(Report& rep, const FitOptions& opt, const Likelihood& lik, const std::string& modnam);
