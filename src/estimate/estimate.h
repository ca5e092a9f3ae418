// Estimation: the set-up and the estimation stage of a fit, multiple starts, the goodness-of-fit test
// of identity-design fits and the bound on a model's work; the minimiser and refits are in
// minimiser.h. Nothing here writes the report: what a step produces goes into the fit's result, and
// console lines go to a Sink.
#pragma once

#include <functional>
#include <random>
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
// section that says how many reached the best function value). Threads: opt.threads. Start k's
// point is drawn from startstream(SEED, k). A part of a sharded run (opt.shard) runs its share of
// the starts, except for a model with BOOTSTRAP, whose every part runs them all (the bootstrap
// simulates from the best fit).
void multistart(Sink& sink, const FitOptions& opt, Likelihood& lik, Work& work, FitResult& result);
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

// impossiblecells: for a script of the current language (data from a file, SEXRECORD=, MODEL
// statements), ends the run when cells holding animals have probability 0 for every value of the
// model's parameters (fixed constants make them impossible), naming their animals and the cure; so
// does DELTAnone with animals lost on capture.
// floorcells: for such a script, warns (into result) about the cells holding animals whose
// probability at the working estimates is below the floor 10^-NSIG. Both evaluate copies of lik
// (link and NSIG set).
void impossiblecells(const Likelihood& lik, const std::string& modnam);
void floorcells(const Likelihood& lik, const std::vector<double>& working, FitResult& result);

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
// startsallowed: the most starts, up to opt.starts, that workbudget lets the model ask for.
int startsallowed(const FitOptions& opt, const Likelihood& lik);
