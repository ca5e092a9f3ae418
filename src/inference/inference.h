// Inference by simulation: the parametric bootstrap of a fit's goodness of fit (BOOTSTRAP=n).
// Studies like the observed one are drawn from the fitted model, each is refitted, and the
// deviances of the refits show how large the observed deviance would be if the model were true.
#pragma once

#include <array>
#include <random>
#include <string>
#include <vector>

#include "brantolex/options.h"
#include "brantolex/results.h"
#include "brantolex/study.h"
#include "../model/likelihood.h"
#include "../model/simulate.h"

// bootready: BOOTSTRAP needs a model that says how data come about. Under PI2 (animals of known sex
// carry no sex proportion) or DELTAnone (the listed histories are normalised among themselves) the
// likelihood is no distribution of histories, and BOOTSTRAP ends the run; so it does for a study with
// animals lost on capture, whose removal the model does not describe. Without BOOTSTRAP nothing
// happens.
void bootready(const FitOptions& opt, const Structure& model, const Study& study, const std::string& name);

// profilelimits: with the current defaults, for an identity design on the logit link fitted to a
// study of a data file whose sex was recorded once per animal, some animals never sexed, under a
// sexing model, replaces the Wald limits of every sex proportion and sexing probability in
// result.estimates by those of the profile likelihood (Estimate::profile; profile.cpp). lik is the
// fit's likelihood (not changed), result holds its working estimates, function value and estimate
// table. A parameter set aside, or whose profile cannot be traced, keeps what it has.
void profilelimits(const FitOptions& opt, const Study& study, const Likelihood& lik, FitResult& result);

// deviance: 2 sum of o ln(o / (m p)) over the cells of cohorts 1..ncoht, p the cell's probability,
// for the cells with o > 0 and an expected count m p above 10^-nsig (the complement cell, o = 0,
// adds nothing). m is the cohort's size n (the goodness-of-fit step's G), or with bycovariates the
// number of the cohort's animals that share the cell's covariates: the probabilities of a model
// whose survival depends on covariates are those of one animal with the cell's covariates.
double deviance(const Study& study, const std::vector<std::vector<double>>& p, int nsig, bool bycovariates = false);

// covariatemodel: whether the probabilities of model depend on the cells' covariates (a design
// matrix with an entry that names a covariate).
bool covariatemodel(const Structure& model);

// replicatestream: the random stream of replicate k of a bootstrap with seed SEED: a 64-bit
// Mersenne twister seeded through std::seed_seq with the two halves of the seed and k.
std::mt19937_64 replicatestream(unsigned long long seed, int k);

// atestimates: a copy of the fit's likelihood lik evaluated at the working estimates on the link
// and precision of opt: its par gives the real parameters through ss, its p the cell probabilities.
Likelihood atestimates(const Likelihood& lik, const FitOptions& opt, const std::vector<double>& working);

// The animals of one listed cell, as the bootstrap draws them: how many, their cohort (the occasion
// they are first caught) and covariates, and the probabilities that govern them.
struct Source {
    int cohort = 0;
    long count = 0;
    std::array<double, maxcov> covs{};
    AnimalRates rates;
};
// What every replicate draws: the sources of the listed cells with animals, in cohort and cell order.
struct Draws {
    int nyrs = 0;
    bool delta2 = false;  // a capture after the sex is known is recorded with the letter
    bool whole = true;    // every count of the data was a whole number (else it was rounded)
    bool animal = false;  // the study records the sex per animal: each history is coarsened to it
    std::vector<Source> sources;
};

// bootdraws: the draws of the study that at (atestimates) is bound to: each listed cell's count,
// rounded to a whole number of animals, with survival of sex s over t..t+1 as ss gives it for that
// cohort and cell (so that covariates count), capture and sexing as the likelihood evaluates them,
// and the proportion male of the cohort's occasion.
Draws bootdraws(const Likelihood& at);

// replicatestudy: the study of replicate k: every source's animals drawn in turn from the stream
// replicatestream(seed, k), their histories aggregated into cells with the source's covariates and
// filed as PROC MODEL files a data file (cellstudy), with no console. With the sex recorded per animal, an animal
// sexed at any capture has that sex's letter at every capture, one never sexed U throughout, and
// the study records the sex per animal. Writes nothing.
void replicatestudy(const Draws& draws, unsigned long long seed, int k, Study& study);

// bootstrap: BOOTSTRAP=n after the goodness-of-fit step of the fit in result (its working
// estimates) on lik, the fit's likelihood. Every listed cell's animals (its count, rounded to a
// whole number) are drawn forward from their cohort's occasion with the model's probabilities at
// the estimates (survival through the cell's covariates), each replicate from its own stream; the
// histories are aggregated into cells, made a study, refitted from the estimates and their deviance
// taken (by covariate group when survival depends on covariates: covariatemodel). A refit whose
// function value is not a number or whose minimiser spent MAXFN (131) failed and is left out.
// Replicates run side by side on opt.threads threads; the results do not depend on how many. A
// part of a sharded run (opt.shard) runs its share of the replicates. Fills result.bootstrap
// (bootsummary) and its warnings, moving it on to Step::bootstrapped.
void bootstrap(Sink& sink, const FitOptions& opt, const Likelihood& lik, FitResult& result);

// bootsummary: the figures of b from the deviances of the replicates it holds and its observed
// deviance: failed, mean, median, 2.5% and 97.5% quantiles, c-hat and P (not numbers when every
// refit failed or none ran). The run and the merge of a sharded run's parts both compute them here.
void bootsummary(Bootstrap& b);
// bootwarning: the warning text of the refits of b that failed; empty when none did.
std::string bootwarning(const Bootstrap& b);
