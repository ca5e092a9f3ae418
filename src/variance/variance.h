// Variance estimation: the information matrix by three methods, the estimate tables and matrices,
// and the delta method for the real parameters of design-matrix models.
#pragma once

#include <vector>

#include "../script/runstate.h"

// varcov: variances of the estimates ppar (1..nest) from the minimiser's gradient g and packed
// Hessian h; itran1 is the link the fit used. May rescale ppar and change itrans.
void varcov(RunState& st, std::vector<double>& g, std::vector<double>& h, std::vector<double>& ppar, int itran1);

// vcdlta: variance-covariance matrix of the real parameters of a design-matrix model, G*V*G', from
// the packed matrix h of the betas ppar (1..ncols) and the link itran1; writes their table and
// matrix. ppar is perturbed during the work and restored; h is only read.
void vcdlta(RunState& st, const std::vector<double>& h, std::vector<double>& ppar, int itran1);

// dm: design entry of real parameter i and beta j. A covariate code (below -100) reads the
// covariate of cohort 0, cell 0, which no data line fills, so it counts as 0.
double dm(RunState& st, int i, int j);
