// The three fast paths of the likelihood and the goodness-of-fit test beside the straightforward
// forms they replaced (tests/support/reference.h), on large generated studies:
//  (1) one evaluation of est with survival depending on a covariate distinct for every animal;
//  (2) one evaluation of est under a design matrix of 276 betas over 40 occasions;
//  (3) the pooling of sparse cells (cspool) of every cohort of a constant model of some 35,000 cells.
#pragma once

#include <map>
#include <string>

// registeroffpath: registers the reference and the new form of each, repetitions runs of each.
void registeroffpath(int repetitions);

// offpathsummary: each pair's median processor times (seconds, by benchmark name) and the speed-up.
void offpathsummary(const std::map<std::string, double>& seconds);
