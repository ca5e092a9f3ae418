// Whole fits of large generated studies by the paths a fit can take:
//  (1) the sex-and-time model with its design written as a matrix (20 occasions, 10,000 animals):
//      the whole run with difference gradients (the default) and with GRADIENT=EXACT;
//  (2) a covariate design (10 occasions, 100,000 animals, one line each): the same two;
//  (3) the sex-and-time identity model (20 occasions, 10,000 animals) by the default path on one
//      thread and on two (wall-clock time: the differences run side by side);
//  (4) the covariate design with 1,000,000 animals and GRADIENT=EXACT on one thread and on two
//      (wall-clock time: each evaluation's cells spread over the threads), digits compared.
//  (5) the study of (2) from a data file under MODEL statements: a covariate on survival (the
//      fast path), on capture, and a time-varying covariate on survival, each as a ratio to the
//      first.
#pragma once

#include <map>
#include <string>

// registerspeed: registers each pair, one run of each (these take seconds).
void registerspeed();

// speedsummary: each pair's median times (processor or wall-clock, by benchmark name) and the
// speed-up.
void speedsummary(const std::map<std::string, double>& seconds, const std::map<std::string, double>& wall);
