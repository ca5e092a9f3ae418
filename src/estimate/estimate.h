// Estimation: the set-up and the estimation stage of a fit, multiple starts, the goodness-of-fit test
// of identity-design fits and the bound on a model's work; the minimiser and refits are in
// minimiser.h. Nothing here writes the report: what a step produces goes into the fit's result, and
// console lines go to a Sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "brantolex/options.h"
#include "brantolex/results.h"
#include "../model/likelihood.h"
#include "minimiser.h"

// advance: the fit in result reaches step; the diagnostic dumps lik made since the last step are
// filed under the step they came in first.
void advance(FitResult& result, Likelihood& lik, Step step);

// fit: the estimation stage: the fixed and initial values, the start (with the cell-sum check),
// the minimiser, its result and its warnings, and the multiple starts. Fills fval, ieropt, digits,
// evaluations and working of result and what the report shows of the stage; the estimates are left
// in work.ppar and lik.par.
void fit(Sink& sink, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result);

// multistart: STARTS=n: n more fits from random starting points within the parameter space (real
// values uniform in 0.1..0.9 through the link for an identity design, betas uniform in -1.5..1.5
// for a design matrix), drawn from the stream of SEED and fitted side by side; the best of them and
// the given start is kept in work and result (a start that does better is warned about, after the
// section that says how many reached the best function value). Threads: opt.threads.
void multistart(const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result);

// gofstep: the goodness-of-fit test of an identity-design fit from the cell probabilities of the
// last evaluation: compares observed and expected counts cohort by cohort, adds the multinomial
// coefficients to result.xll (unless NOB), and fills result.gof (its table too) and result.aic.
void gofstep(Sink& sink, const FitOptions& opt, const Likelihood& lik, FitResult& result);

// ModelError: a fault of the model as a whole (the work it asks for), which the front end places at
// the model's statement.
struct ModelError : FatalError {
    using FatalError::FatalError;
};

// workbudget: ends the fit with a ModelError when the variance step, the multiple starts and the
// bootstrap of the model would ask for more work than the run's input (opt.inputbytes) allows
// (workbudget.cpp).
void workbudget(const FitOptions& opt, const Likelihood& lik);
