// Variance estimation: the information matrix by three methods, its inversion, the estimate tables
// and matrices, and the delta method for the real parameters of design-matrix models.
#pragma once

#include <vector>

#include "../core/options.h"
#include "../core/results.h"
#include "../model/likelihood.h"

// varcov: variances of the estimates ppar (1..nest) of the fit in lik, from the minimiser's packed
// Hessian h when VARCOV=HESS was given, else from the expected information (identity design) or
// the observed information (design matrix). Writes the estimate table and the matrix, and for a
// design matrix the delta method's; fills the estimates, vc, vcerror, method, reals and vcreal of
// result. On return h holds the variances; for an identity design ppar and par hold the real
// values and lik.itrans is none. npar sizes the work matrix, as the memory lines count it.
void varcov(Report& rep, const FitOptions& opt, int npar, Likelihood& lik, std::vector<double>& h,
            std::vector<double>& ppar, FitResult& result);

// expected: the expected information of the multinomial cohorts at the real-scale estimates ppar
// (identity design, no link), into the packed h, from forward differences of every cell
// probability. Ends with an evaluation at the estimates.
void expected(Report& rep, Likelihood& lik, std::vector<double>& h, std::vector<double>& ppar);

// observed: the observed information in the betas ppar by central second differences of the
// negative log-likelihood (or, with exact, central differences of its exact gradient), into the
// packed h; vcmat (rows and columns 1..nest) is its work matrix. The evaluations of each row run
// side by side on rep.threads threads, with the results of running them one by one.
void observed(Report& rep, Likelihood& lik, std::vector<double>& h, const std::vector<double>& ppar,
              std::vector<std::vector<double>>& vcmat, bool exact = false);

// vcdlta: variance-covariance matrix of the real parameters of a design-matrix model, G*V*G', from
// the packed matrix h of the betas ppar (1..ncols) and the link of the fit, opt.itrans (the
// likelihood's current link is not used); writes their table and
// matrix and fills result.reals and result.vcreal. ppar is perturbed during the work and restored.
void vcdlta(Report& rep, const FitOptions& opt, const Likelihood& lik, const std::vector<double>& h,
            std::vector<double>& ppar, FitResult& result);

// identify: the identifiability section after a fit's estimates: the eigenvalues of information,
// the packed information matrix of the working parameters (order nest) at the estimates working,
// the number of estimable parameters (eigenvalues above identifiable_ratio of the largest), the
// parameters at a boundary (a real value within 1e-6 of 0 or 1, or a working value beyond 15 in
// absolute value on a logit or sine link), and for every eigenvalue below the ratio the parameters
// that load on its eigenvector. Written to the report; kept in result.identifiability.
void identify(Report& rep, const Likelihood& lik, const std::vector<double>& information,
              const std::vector<double>& working, FitResult& result);
constexpr double identifiable_ratio = 1e-7;

// dm: design entry of real parameter i and beta j. A covariate code (below -100) reads the
// covariate of cohort 0, cell 0, which no data line fills, so it counts as 0.
double dm(const Likelihood& lik, int i, int j);

// matinv: replaces the packed matrix a (positions 1..n(n+1)/2) by its inverse. ijob must be 1.
// Returns 0, 129 for any other job (a untouched) or 130 for a matrix that is not positive definite
// (a left as the factorisation stood); a nonzero result is also written to the report as a
// warning line.
int matinv(Report& rep, std::vector<double>& a, int ijob, int n);
