// The information matrix of a fit's parameters, expected or observed, its inversion, and the
// design entries the delta method reads: the parts of the variance step that know no fit's result.
#pragma once

#include <string>
#include <vector>

#include "../model/likelihood.h"

// expected: the expected information of the multinomial cohorts at the real-scale estimates ppar
// (identity design, no link), into the packed h, from forward differences of every cell
// probability. Ends with an evaluation at the estimates. The evaluations run side by side on up to
// threads threads.
void expected(Sink& sink, Likelihood& lik, std::vector<double>& h, std::vector<double>& ppar, int threads = 1);

// observed: the observed information in the betas ppar by central second differences of the
// negative log-likelihood (or, with exact, central differences of its exact gradient), into the
// packed h; vcmat (rows and columns 1..nest) is its work matrix. The evaluations of each row run
// side by side on up to threads threads, with the results of running them one by one. With
// second, the exact Hessian where the model allows it, evaluated once, in place of the
// differences.
void observed(Sink& sink, Likelihood& lik, std::vector<double>& h, const std::vector<double>& ppar,
              std::vector<std::vector<double>>& vcmat, bool exact = false, int threads = 1, bool second = false);

// dm: design entry of real parameter i and beta j. A covariate code (below -100) reads the
// covariate of cohort 0, cell 0, which no data line fills, so it counts as 0.
double dm(const Likelihood& lik, int i, int j);

// matinv: replaces the packed matrix a (positions 1..n(n+1)/2) by its inverse. ijob must be 1.
// Returns 0, 129 for any other job (a untouched) or 130 for a matrix that is not positive definite
// (a left as the factorisation stood); the caller warns of a nonzero result (matinvwarning).
int matinv(std::vector<double>& a, int ijob, int n);
// matinvwarning: the warning of matinv's result ier: "*** ERROR MESSAGE IER=ier FROM ROUTINE
// matinv" and a line end.
std::string matinvwarning(int ier);
