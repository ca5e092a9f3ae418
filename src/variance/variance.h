// Variance estimation: the information matrix by three methods, the estimate tables and matrices,
// and the delta method for the real parameters of design-matrix models.
#pragma once

#include <vector>

#include "../script/runstate.h"

// varcov: variances of the estimates ppar (1..nest) from the minimiser's gradient g and packed
// Hessian h; itran1 is the link the fit used. May rescale ppar and change itrans.
void varcov(RunState& st, std::vector<double>& g, std::vector<double>& h, std::vector<double>& ppar, int itran1);
