// The exact gradient of the negative log-likelihood in the working parameters, by a reverse pass
// over the products of an evaluation.
#pragma once

#include <vector>

#include "likelihood.h"

// gradient: the negative log-likelihood at ppar, as est gives it (est is called, so the value, the
// tables and the call count are those of one evaluation), and its derivatives with respect to the
// working parameters 1..nest into grad (resized to nest + 1; grad[0] is 0). The derivative runs
// through the cell products, chi, the links, the design matrix and the covariates; a probability
// that enters the log-likelihood as the floor eps contributes nothing, and a logit beyond the
// link's clamp has slope 0. With evaluated, the caller vouches that the last call of est on lik was
// at ppar, bit for bit, and est is not called again (the value returned is then 0).
double gradient(Likelihood& lik, Sink& sink, const std::vector<double>& ppar, std::vector<double>& grad,
                bool evaluated = false);
