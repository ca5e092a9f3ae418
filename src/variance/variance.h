// Variance estimation: the information matrix by three methods, its inversion, the estimate tables
// and matrices, and the delta method for the real parameters of design-matrix models. What the
// report shows of them goes into the fit's result; console lines go to a Sink.
#pragma once

#include <string>
#include <vector>

#include "brantolex/options.h"
#include "brantolex/results.h"
#include "../model/likelihood.h"
#include "information.h"

// varcov: variances of the estimates ppar (1..nest) of the fit in lik, from the minimiser's packed
// Hessian h when VARCOV=HESS was given, else from the expected information (identity design) or
// the observed information (design matrix). Fills the estimates, vc, vcerror, method, reals,
// vcreal and identifiability of result (and its warnings), moving it on from Step::variance to
// Step::inverted. On return h holds the variances; for an identity design ppar and par hold the
// real values and lik.itrans is none. npar sizes the work matrix, as the memory lines count it.
void varcov(Sink& sink, const FitOptions& opt, int npar, Likelihood& lik, std::vector<double>& h,
            std::vector<double>& ppar, FitResult& result);

// vcdlta: variance-covariance matrix of the real parameters of a design-matrix model, G*V*G', from
// the packed matrix h of the betas ppar (1..ncols) and the link of the fit, opt.itrans (the
// likelihood's current link is not used); fills result.reals and result.vcreal. ppar is perturbed
// during the work and restored.
void vcdlta(const FitOptions& opt, const Likelihood& lik, const std::vector<double>& h, std::vector<double>& ppar,
            FitResult& result);

// Spectrum: the eigenvalues (ascending) of the packed information matrix of the working
// parameters, their eigenvectors (column k from k * n on) and which of them is an idle parameter's
// own (its eigenvalue 0, the solver spared it); idle: there are such. finite false: the matrix holds
// values that are not numbers, and nothing else is filled.
struct Spectrum {
    bool finite = false;
    bool idle = false;
    int n = 0;
    std::vector<double> values, vectors;
    std::vector<bool> idlecolumn;
};
Spectrum spectrum(const Likelihood& lik, const std::vector<double>& information);

// confounded: the parameters (1..n) that only a combination with others is estimable by: those of
// the sets of the null space of s (eigenvalues below identifiable_ratio of the largest) that hold
// two or more not flagged already (a nonempty flag[i]; flag holds n + 1 entries).
std::vector<int> confounded(const Spectrum& s, const std::vector<std::string>& flag);

// identify: the identifiability section after a fit's estimates: from s, the spectrum of the
// information matrix of the working parameters (order nest) at the estimates working,
// the number of estimable parameters (eigenvalues above identifiable_ratio of the largest), the
// parameters at a boundary (a real value within 1e-6 of 0 or 1, or a working value beyond 15 in
// absolute value on a logit or sine link), and for every eigenvalue below the ratio the parameters
// that load on its eigenvector. Kept in result.identifiability.
void identify(const Likelihood& lik, const Spectrum& s, const std::vector<double>& working, FitResult& result);
